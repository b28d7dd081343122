/*
 * Derives epoch seconds and local date texts from the one virtual now(), so a substituted clock
 * changes them all. The texts go through localtime_r and strftime.
 */
#include "core/platform/clock.h"

#include <ctime>

namespace stavora {

double Clock::wall_seconds() const {
    using namespace std::chrono;
    return duration_cast<duration<double>>(now().time_since_epoch()).count();
}

std::string Clock::format_local(std::chrono::system_clock::time_point t, const char* fmt) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[64];
    // strftime returns 0 when the text does not fit the buffer, which gives an empty string.
    std::size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
    return std::string(buf, n);
}

std::string Clock::local_date() const { return format_local(now(), "%Y-%m-%d"); }

std::string Clock::local_datetime() const { return format_local(now(), "%Y-%m-%d %H:%M:%S"); }

std::string Clock::local_date_days_before(int days) const {
    std::time_t tt = std::chrono::system_clock::to_time_t(now());
    std::tm tm{};
    localtime_r(&tt, &tm);
    // Calendar arithmetic at noon, so daylight-saving shifts never skip a day.
    tm.tm_mday -= days;
    tm.tm_hour = 12;
    tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    // Normalises the day: 3 March less 5 days is day -2, which becomes 26 February in a common
    // year.
    std::mktime(&tm);
    char buf[16];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return std::string(buf, n);
}

}  // namespace stavora
