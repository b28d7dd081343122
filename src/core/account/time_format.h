#pragma once
#include <chrono>
#include <string>
#include <variant>

namespace stavora {

// The short elapsed-time text: "2d 3h 4m", "5h 0m", "59m" or "0m". Seconds never show,
// and a negative duration (a service clock ahead of ours) reads "0m".
std::string format_time_difference(std::chrono::seconds elapsed);

template <typename Rep, typename Period>
std::string format_time_difference(std::chrono::duration<Rep, Period> elapsed) {
    return format_time_difference(std::chrono::duration_cast<std::chrono::seconds>(elapsed));
}

// Reads "%a, %d %b %Y %H:%M:%S %Z" with English names in any letter case and the zone GMT or
// UTC, as a UTC time. On failure the text says why.
std::variant<std::chrono::sys_seconds, std::string> parse_sign_in_date(const std::string& text);

}  // namespace stavora
