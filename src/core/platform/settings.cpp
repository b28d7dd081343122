/*
 * Builds the settings as a map from name to text, in three layers: the built-in fallback, then the
 * JSON file, then the environment, each overwriting the one before. The table from keys() drives
 * all three passes, so a file member or variable that is not listed there is ignored. Values stay
 * plain text; turning them into numbers or switches is left to whoever calls get().
 */
#include "core/platform/settings.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/platform/console.h"
#include "core/platform/local_file.h"

namespace stavora {

// The table is built on the first call and lives until the process ends, so the returned reference
// stays valid. A new setting needs a row here, in the order name, variable, fallback, secret, or
// load() will not pick it up.
const std::vector<Settings::Key>& Settings::keys() {
    static const std::vector<Key> k = {
        {setting::api_url, "STAVORA_API_URL", "http://127.0.0.1:5000", false},
        {setting::smtp_host, "STAVORA_SMTP_HOST", "", false},
        {setting::smtp_port, "STAVORA_SMTP_PORT", "465", false},
        {setting::smtp_user, "STAVORA_SMTP_USER", "", true},
        {setting::smtp_password, "STAVORA_SMTP_PASSWORD", "", true},
        {setting::camera_sources, "STAVORA_CAMERA_SOURCES", "", false},
        {setting::edu_article_1, "STAVORA_EDU_ARTICLE_1",
         "https://stavora.example/learn/sitting-well", false},
        {setting::edu_article_2, "STAVORA_EDU_ARTICLE_2",
         "https://stavora.example/learn/desk-setup", false},
        {setting::edu_article_3, "STAVORA_EDU_ARTICLE_3", "https://stavora.example/learn/back-care",
         false},
        {setting::edu_video_1, "STAVORA_EDU_VIDEO_1", "https://stavora.example/videos/neck-stretch",
         false},
        {setting::edu_video_2, "STAVORA_EDU_VIDEO_2",
         "https://stavora.example/videos/shoulder-rolls", false},
        {setting::edu_video_3, "STAVORA_EDU_VIDEO_3", "https://stavora.example/videos/core-basics",
         false},
        {setting::web_articles, "STAVORA_WEB_ARTICLES", "https://stavora.example/articles", false},
        {setting::web_about_us, "STAVORA_WEB_ABOUT_US", "https://stavora.example/about", false},
        {setting::web_privacy, "STAVORA_WEB_PRIVACY", "https://stavora.example/privacy", false},
        {setting::web_reviews, "STAVORA_WEB_REVIEWS", "https://stavora.example/reviews", false},
        {setting::support_phone, "STAVORA_SUPPORT_PHONE", "+1 555 0100", false},
        {setting::support_email, "STAVORA_SUPPORT_EMAIL", "support@stavora.example", false},
        {setting::web_name, "STAVORA_WEB_NAME", "stavora.example", false},
        // Comfort of the monitoring run (read by comfort_settings()).
        {setting::alert_after_seconds, "STAVORA_ALERT_AFTER_SECONDS", "0", false},
        {setting::raise_on_bad_posture, "STAVORA_RAISE_ON_BAD_POSTURE", "on", false},
        {setting::notify_on_bad_posture, "STAVORA_NOTIFY_ON_BAD_POSTURE", "off", false},
        {setting::away_after_seconds, "STAVORA_AWAY_AFTER_SECONDS", "120", false},
        {setting::pause_on_screen_lock, "STAVORA_PAUSE_ON_SCREEN_LOCK", "on", false},
        {setting::reference_check_seconds, "STAVORA_REFERENCE_CHECK_SECONDS", "10", false},
        {setting::snooze_tomorrow_hour, "STAVORA_SNOOZE_TOMORROW_HOUR", "8", false},
        {setting::tray_icon, "STAVORA_TRAY_ICON", "on", false},
        {setting::keep_running_in_tray, "STAVORA_KEEP_RUNNING_IN_TRAY", "off", false},
        // How a frame is judged (read by parse_posture_method()).
        {setting::posture_method, "STAVORA_POSTURE_METHOD", "nearest", false},
    };
    return k;
}

std::filesystem::path Settings::default_file() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    // A variable that is set but empty counts as unset.
    if (xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // Without HOME the path becomes relative to the working directory.
        base = std::filesystem::path(home ? home : ".") / ".config";
    }
    return base / "stavora" / "settings.json";
}

Settings Settings::load_default() { return load(default_file()); }

Settings Settings::load(const std::filesystem::path& file) {
    Settings s;
    // Filling in every fallback first means the later passes only need to touch the keys they
    // find.
    for (const auto& k : keys()) s.values_[k.name] = k.fallback;
    const LocalFile f = read_local_file(file);
    // Any status other than unusable and ok passes silently and keeps the fallbacks.
    if (f.status == LocalFile::unusable)
        console::error("Settings file ", file.string(), " cannot be used (", f.reason,
                       "); using defaults.");
    if (f.status == LocalFile::ok) {
        // With exceptions turned off, broken JSON gives a discarded value. That is not an object,
        // so it ends in the same error branch as a valid array or a bare number.
        auto j = nlohmann::json::parse(f.text, nullptr, false);
        if (j.is_object()) {
            for (const auto& k : keys()) {
                auto it = j.find(k.name);
                if (it == j.end()) continue;
                // Numbers and booleans are accepted too and stored as their JSON text: 587 becomes
                // "587" and true becomes "true". Null, arrays and objects are skipped, so the
                // fallback stays.
                if (it->is_string())
                    s.values_[k.name] = it->get<std::string>();
                else if (it->is_number() || it->is_boolean())
                    s.values_[k.name] = it->dump();
            }
        } else {
            console::error("Settings file ", file.string(),
                           " is not a JSON object; using defaults.");
        }
    }
    for (const auto& k : keys()) {
        // Only an unset variable is passed over. One set to an empty string still wins and blanks
        // the value from the file.
        if (const char* v = std::getenv(k.env)) s.values_[k.name] = v;
    }
    return s;
}

// An unknown name gives the same empty string as a setting with an empty value, so callers cannot
// tell the two apart.
std::string Settings::get(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

}  // namespace stavora
