// The comfort settings: defaults, the settings file and the environment.
#include "core/platform/comfort_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/platform/settings.h"
#include "support/temp_dir.h"

using namespace stavora;

namespace {

// Sets an environment variable for the length of a scope. The destructor removes it, so later
// cases do not see it; an earlier value of the same name is not put back. Only the pointer to the
// name is kept, so the text must outlive the object, as the string literals used here do.
struct EnvVar {
    EnvVar(const char* name, const char* value) : name(name) { setenv(name, value, 1); }
    ~EnvVar() { unsetenv(name); }
    const char* name;
};

}  // namespace

TEST(ComfortSettings, DefaultsKeepThePlainCoach) {
    test::TempWorkdir dir;
    // Nothing writes none.json, so the defaults have to come through. A null pointer must give the
    // same values.
    const Settings s = Settings::load(dir.path() / "none.json");
    for (const ComfortSettings& c : {comfort_settings(&s), comfort_settings(nullptr)}) {
        EXPECT_EQ(c.alert_after_seconds, 0);
        EXPECT_TRUE(c.raise_on_bad_posture);
        EXPECT_FALSE(c.notify_on_bad_posture);
        EXPECT_EQ(c.away_after_seconds, 120);
        EXPECT_TRUE(c.pause_on_screen_lock);
        EXPECT_EQ(c.reference_check_seconds, 10);
        EXPECT_EQ(c.snooze_tomorrow_hour, 8);
        EXPECT_TRUE(c.tray_icon);
        EXPECT_FALSE(c.keep_running_in_tray);
    }
}

TEST(ComfortSettings, EachIsReadFromItsEnvironmentVariable) {
    test::TempWorkdir dir;
    struct Case {
        const char* env;
        const char* value;
        std::function<bool(const ComfortSettings&)> holds;
    };
    // In the first nine cases the expected value differs from the default, so an ignored variable
    // fails its case: away_after_seconds must become 0, not stay at 120. The last four expect the
    // default itself, as for hour 24, which gives 8.
    const std::vector<Case> cases = {
        {"STAVORA_ALERT_AFTER_SECONDS", "5", [](auto& c) { return c.alert_after_seconds == 5; }},
        {"STAVORA_RAISE_ON_BAD_POSTURE", "off", [](auto& c) { return !c.raise_on_bad_posture; }},
        {"STAVORA_NOTIFY_ON_BAD_POSTURE", "Yes", [](auto& c) { return c.notify_on_bad_posture; }},
        {"STAVORA_AWAY_AFTER_SECONDS", "0", [](auto& c) { return c.away_after_seconds == 0; }},
        {"STAVORA_PAUSE_ON_SCREEN_LOCK", "false", [](auto& c) { return !c.pause_on_screen_lock; }},
        {"STAVORA_REFERENCE_CHECK_SECONDS", "30",
         [](auto& c) { return c.reference_check_seconds == 30; }},
        {"STAVORA_SNOOZE_TOMORROW_HOUR", "7", [](auto& c) { return c.snooze_tomorrow_hour == 7; }},
        {"STAVORA_TRAY_ICON", "0", [](auto& c) { return !c.tray_icon; }},
        {"STAVORA_KEEP_RUNNING_IN_TRAY", "on", [](auto& c) { return c.keep_running_in_tray; }},
        // Unreadable values take the default instead of something surprising.
        {"STAVORA_ALERT_AFTER_SECONDS", "-3", [](auto& c) { return c.alert_after_seconds == 0; }},
        {"STAVORA_AWAY_AFTER_SECONDS", "2 min",
         [](auto& c) { return c.away_after_seconds == 120; }},
        {"STAVORA_SNOOZE_TOMORROW_HOUR", "24", [](auto& c) { return c.snooze_tomorrow_hour == 8; }},
        {"STAVORA_RAISE_ON_BAD_POSTURE", "maybe", [](auto& c) { return c.raise_on_bad_posture; }},
    };
    for (const Case& c : cases) {
        // Must be set before the load and be gone at the end of the round, because some variables
        // come up again later in the list.
        EnvVar v(c.env, c.value);
        const Settings s = Settings::load(dir.path() / "none.json");
        EXPECT_TRUE(c.holds(comfort_settings(&s))) << c.env << "=" << c.value;
    }
}

TEST(ComfortSettings, TheFileTakesTextsNumbersAndBooleansAndTheEnvironmentWins) {
    test::TempWorkdir dir;
    const auto file = dir.path() / "settings.json";
    // The temporary stream closes at the semicolon, so the file is complete before it is loaded.
    std::ofstream(file) << R"({"alert_after_seconds": 4, "notify_on_bad_posture": true,
        "keep_running_in_tray": "yes", "away_after_seconds": "300"})";
    {
        // The Settings object is destroyed when the lambda returns, so the checks below also show
        // that the result stands without it.
        const ComfortSettings c = [&] {
            const Settings s = Settings::load(file);
            return comfort_settings(&s);
        }();
        EXPECT_EQ(c.alert_after_seconds, 4);
        EXPECT_TRUE(c.notify_on_bad_posture);
        EXPECT_TRUE(c.keep_running_in_tray);
        EXPECT_EQ(c.away_after_seconds, 300);
    }
    // The file still says 4, so reading 1 shows which source wins.
    EnvVar v("STAVORA_ALERT_AFTER_SECONDS", "1");
    const Settings s = Settings::load(file);
    EXPECT_EQ(comfort_settings(&s).alert_after_seconds, 1);
}
