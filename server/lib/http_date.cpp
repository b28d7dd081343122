/*
 * Splits a count of seconds since 1970 into a UTC day and a time of day, then prints both as an
 * HTTP date.
 */
#include "http_date.h"

#include <chrono>
#include <cstdio>

namespace stavora::server {

std::string format_http_date(long long epoch_seconds) {
    using namespace std::chrono;
    // Sunday comes first because c_encoding() counts from Sunday as 0.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    sys_seconds t{seconds{epoch_seconds}};
    // Rounds down even before 1970, so t - day is never negative: -1 gives 1969-12-31 and
    // 23:59:59.
    auto day = floor<std::chrono::days>(t);
    year_month_day ymd{day};
    weekday wd{day};
    hh_mm_ss hms{t - day};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT", days[wd.c_encoding()],
                  static_cast<unsigned>(ymd.day()), months[static_cast<unsigned>(ymd.month()) - 1],
                  static_cast<int>(ymd.year()), static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    return buf;
}

}  // namespace stavora::server
