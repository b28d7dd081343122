/*
 * Turns a count of seconds into text of at most two units, and picks the wording and left edge of
 * a last-sign-in text from the letters it contains. Both functions depend on their argument alone
 * and share no state.
 */
#include "core/dashboard/format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

namespace stavora {

std::string format_elapsed_time(const Json& seconds) {
    if (!seconds.is_number()) return "0s";
    const double s = std::floor(seconds.get<double>());
    // NaN and infinity must stop here, because converting them to an integer is undefined.
    if (!std::isfinite(s)) return "0s";
    const long long total = static_cast<long long>(s);
    if (total < 60) return std::to_string(total) + "s";
    if (total < 3600) return std::to_string(total / 60) + "min";
    if (total < 86400)
        return std::to_string(total / 3600) + "h " + std::to_string(total % 3600 / 60) + "min";
    return std::to_string(total / 86400) + "d " + std::to_string(total % 86400 / 3600) + "h";
}

LastSignedInPlacement place_last_signed_in(const std::string& value) {
    std::string lower = value;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    LastSignedInPlacement out;
    out.text = value;
    // Days are tested before hours because "2d 3h ago" holds both letters. Rejoining the words
    // also turns each run of spaces into one.
    if (lower.find('d') != std::string::npos) {
        std::istringstream parts(value);
        std::string part, joined;
        while (parts >> part) {
            if (part.find('m') != std::string::npos) continue;
            if (!joined.empty()) joined += ' ';
            joined += part;
        }
        out.text = joined;
        out.x = 575;
        out.shortened = true;
    } else if (lower.find('h') != std::string::npos) {
        out.x = 575;
        out.hours = true;
    }
    return out;
}

}  // namespace stavora
