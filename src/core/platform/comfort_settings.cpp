/*
 * Turns setting texts into typed values, each with a fallback for text that does not parse.
 * comfort_settings starts from a default-constructed struct and passes each field's default as the
 * fallback of its own parse, so one bad entry leaves the others untouched.
 */
#include "core/platform/comfort_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/platform/settings.h"

namespace stavora {

// Drops all whitespace and lowers the case before comparing, so " Yes " reads as true; empty text
// gives the fallback.
bool parse_switch(const std::string& text, bool fallback) {
    std::string t;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t == "on" || t == "true" || t == "yes" || t == "1") return true;
    if (t == "off" || t == "false" || t == "no" || t == "0") return false;
    return fallback;
}

int parse_int(const std::string& text, int fallback, int lo, int hi) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return fallback;
    const auto last = text.find_last_not_of(" \t");
    int v = 0;
    const char* b = text.data() + first;
    // One past the last character that is not blank; from_chars must stop exactly here, so " 15 "
    // gives 15 while "15s" gives the fallback.
    const char* e = text.data() + last + 1;
    auto r = std::from_chars(b, e, v);
    // A number out of range is not clamped: with hi at 23, "24" gives the fallback, not 23.
    if (r.ec != std::errc() || r.ptr != e || v < lo || v > hi) return fallback;
    return v;
}

ComfortSettings comfort_settings(const Settings* settings) {
    ComfortSettings c;
    if (!settings) return c;
    auto get = [&](const char* name) { return settings->get(name); };
    constexpr int kDay = 24 * 3600;
    c.alert_after_seconds =
        parse_int(get(setting::alert_after_seconds), c.alert_after_seconds, 0, kDay);
    c.raise_on_bad_posture =
        parse_switch(get(setting::raise_on_bad_posture), c.raise_on_bad_posture);
    c.notify_on_bad_posture =
        parse_switch(get(setting::notify_on_bad_posture), c.notify_on_bad_posture);
    c.away_after_seconds =
        parse_int(get(setting::away_after_seconds), c.away_after_seconds, 0, kDay);
    c.pause_on_screen_lock =
        parse_switch(get(setting::pause_on_screen_lock), c.pause_on_screen_lock);
    c.reference_check_seconds =
        parse_int(get(setting::reference_check_seconds), c.reference_check_seconds, 0, 3600);
    c.snooze_tomorrow_hour =
        parse_int(get(setting::snooze_tomorrow_hour), c.snooze_tomorrow_hour, 0, 23);
    c.tray_icon = parse_switch(get(setting::tray_icon), c.tray_icon);
    c.keep_running_in_tray =
        parse_switch(get(setting::keep_running_in_tray), c.keep_running_in_tray);
    return c;
}

}  // namespace stavora
