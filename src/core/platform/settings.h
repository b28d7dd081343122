#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace stavora {

// Installation settings: a JSON file in the user's configuration folder
// (an object of text members), each key overridable by an environment variable.
class Settings {
  public:
    struct Key {
        const char* name;      // member name in the settings file
        const char* env;       // environment variable that wins over the file
        const char* fallback;  // value when neither gives one
        bool secret;           // never printed
    };
    static const std::vector<Key>& keys();

    Settings() = default;
    // Reads the file (missing is fine; a broken file is reported once on stderr) and the
    // environment.
    static Settings load(const std::filesystem::path& file);
    static Settings load_default();
    // $XDG_CONFIG_HOME/stavora/settings.json, or ~/.config/stavora/settings.json.
    static std::filesystem::path default_file();

    std::string get(const std::string& name) const;
    void set(const std::string& name, std::string value) { values_[name] = std::move(value); }

  private:
    std::map<std::string, std::string> values_;
};

// Setting names.
namespace setting {
inline constexpr const char* api_url = "api_url";
inline constexpr const char* smtp_host = "smtp_host";
inline constexpr const char* smtp_port = "smtp_port";
inline constexpr const char* smtp_user = "smtp_user";
inline constexpr const char* smtp_password = "smtp_password";
inline constexpr const char* camera_sources = "camera_sources";
inline constexpr const char* edu_article_1 = "edu_article_1";
inline constexpr const char* edu_article_2 = "edu_article_2";
inline constexpr const char* edu_article_3 = "edu_article_3";
inline constexpr const char* edu_video_1 = "edu_video_1";
inline constexpr const char* edu_video_2 = "edu_video_2";
inline constexpr const char* edu_video_3 = "edu_video_3";
inline constexpr const char* web_articles = "web_articles";
inline constexpr const char* web_about_us = "web_about_us";
inline constexpr const char* web_privacy = "web_privacy";
inline constexpr const char* web_reviews = "web_reviews";
inline constexpr const char* support_phone = "support_phone";
inline constexpr const char* support_email = "support_email";
inline constexpr const char* web_name = "web_name";
inline constexpr const char* alert_after_seconds = "alert_after_seconds";
inline constexpr const char* raise_on_bad_posture = "raise_on_bad_posture";
inline constexpr const char* notify_on_bad_posture = "notify_on_bad_posture";
inline constexpr const char* away_after_seconds = "away_after_seconds";
inline constexpr const char* pause_on_screen_lock = "pause_on_screen_lock";
inline constexpr const char* reference_check_seconds = "reference_check_seconds";
inline constexpr const char* snooze_tomorrow_hour = "snooze_tomorrow_hour";
inline constexpr const char* tray_icon = "tray_icon";
inline constexpr const char* keep_running_in_tray = "keep_running_in_tray";
inline constexpr const char* posture_method = "posture_method";
}  // namespace setting

}  // namespace stavora
