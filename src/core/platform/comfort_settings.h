#pragma once
#include <string>

namespace stavora {

class Settings;

// The settings of the comfort features of the monitoring run, parsed once. A missing or
// unreadable value takes its default; the defaults keep the plain coach's behaviour except
// where a feature is harmless on its own (away detection, pause on lock, the tray icon).
struct ComfortSettings {
    int alert_after_seconds = 0;         // bad posture lasts this long before the alert
    bool raise_on_bad_posture = true;    // the alert raises the window
    bool notify_on_bad_posture = false;  // the alert also posts a desktop notification
    int away_after_seconds = 120;        // unrecognised this long: nobody there (0: never)
    bool pause_on_screen_lock = true;    // a locked screen pauses the run, camera released
    int reference_check_seconds = 10;    // window of the reference check (0: no check)
    int snooze_tomorrow_hour = 8;        // "until tomorrow" resumes at this local hour
    bool tray_icon = true;
    bool keep_running_in_tray = false;  // closing the window hides it into the tray
};

// Reads them from the settings (null: all defaults).
ComfortSettings comfort_settings(const Settings* settings);

// "on"/"off", "true"/"false", "yes"/"no", "1"/"0", any case; anything else is `fallback`.
bool parse_switch(const std::string& text, bool fallback);
// A whole number within [lo, hi]; anything else is `fallback`.
int parse_int(const std::string& text, int fallback, int lo, int hi);

}  // namespace stavora
