/*
 * Formats an elapsed time as short text, and reads a sign-in date such as "Tue, 05 Mar 2024
 * 14:07:09 GMT" into a UTC time point. The parser walks the text once from left to right through a
 * Reader, whose position moves with each piece matched. The first piece that does not fit ends the
 * parse with an error text in place of a time.
 */
#include "core/account/time_format.h"

#include <cctype>

namespace stavora {

std::string format_time_difference(std::chrono::seconds elapsed) {
    long long total = elapsed.count();
    // A time in the future, as from clocks that disagree, shows as "0m".
    if (total < 0) total = 0;
    long long days = total / 86400;
    long long rest = total % 86400;
    long long hours = rest / 3600;
    long long minutes = rest % 3600 / 60;
    // Once days are shown, zero hours and minutes stay: 90061 seconds give "1d 1h 1m", 86400 give
    // "1d 0h 0m". Leftover seconds are dropped.
    if (days > 0)
        return std::to_string(days) + "d " + std::to_string(hours) + "h " +
               std::to_string(minutes) + "m";
    if (hours > 0) return std::to_string(hours) + "h " + std::to_string(minutes) + "m";
    return std::to_string(minutes) + "m";
}

namespace {

// Keeps a reference to the text, so the string must outlive the reader.
class Reader {
  public:
    explicit Reader(const std::string& s) : s_(s) {}

    bool literal(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    // One of the names, compared without case; its index or -1.
    int name(const char* const* names, int count) {
        // Names are exactly three characters long; this check keeps the comparison inside the
        // text.
        if (i_ + 3 > s_.size()) return -1;
        for (int n = 0; n < count; ++n) {
            bool same = true;
            for (int k = 0; k < 3; ++k)
                same = same && std::tolower(static_cast<unsigned char>(s_[i_ + k])) ==
                                   std::tolower(static_cast<unsigned char>(names[n][k]));
            if (same) {
                i_ += 3;
                return n;
            }
        }
        return -1;
    }

    // Between min_digits and max_digits decimal digits.
    int digits(int min_digits, int max_digits) {
        int v = 0, n = 0;
        while (n < max_digits && i_ < s_.size() &&
               std::isdigit(static_cast<unsigned char>(s_[i_]))) {
            v = v * 10 + (s_[i_++] - '0');
            ++n;
        }
        // Digits read stay consumed even on failure, so a caller must stop at -1.
        return n >= min_digits ? v : -1;
    }

    std::string rest() const { return s_.substr(i_); }

  private:
    const std::string& s_;
    std::size_t i_ = 0;
};

}  // namespace

std::variant<std::chrono::sys_seconds, std::string> parse_sign_in_date(const std::string& text) {
    using namespace std::chrono;
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::string mismatch =
        "time data '" + text + "' does not match format '%a, %d %b %Y %H:%M:%S %Z'";
    Reader r(text);
    // The order of these tests matters, as each one consumes its piece.
    if (r.name(days, 7) < 0 || !r.literal(',') || !r.literal(' ')) return mismatch;
    int day = r.digits(1, 2);
    if (day < 0 || !r.literal(' ')) return mismatch;
    int month = r.name(months, 12);
    if (month < 0 || !r.literal(' ')) return mismatch;
    int year = r.digits(4, 4);
    if (year < 0 || !r.literal(' ')) return mismatch;
    int hour = r.digits(1, 2);
    if (hour < 0 || hour > 23 || !r.literal(':')) return mismatch;
    int minute = r.digits(1, 2);
    if (minute < 0 || minute > 59 || !r.literal(':')) return mismatch;
    int second = r.digits(1, 2);
    // Seconds 60 and 61 pass, and the sum at the end carries them into the next minute.
    if (second < 0 || second > 61 || !r.literal(' ')) return mismatch;
    static const char* const zones[] = {"GMT", "UTC"};
    // Both zones mean a zero offset, so which one matched is not kept. Text after the zone is a
    // mismatch.
    if (r.name(zones, 2) < 0 || !r.rest().empty()) return mismatch;

    year_month_day ymd{std::chrono::year{year},
                       std::chrono::month{static_cast<unsigned>(month + 1)},
                       std::chrono::day{static_cast<unsigned>(day)}};
    // Catches days that digits alone let through, such as 0 or 30 Feb.
    if (!ymd.ok()) return std::string("day is out of range for month");
    return sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second};
}

}  // namespace stavora
