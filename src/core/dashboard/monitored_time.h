#pragma once
#include <filesystem>
#include <string>

namespace stavora {

// Each account's accumulated monitoring time, kept in the working directory beside app.db
// and .user_data.json, so the Hours Monitored tile survives a restart even when the account
// service hands back less than was monitored here.
inline constexpr const char* kMonitoredTimeFile = "monitored_time.json";

// Seconds kept in `folder` for the address; 0 when none are (or the file cannot be read).
double load_monitored_seconds(const std::filesystem::path& folder, const std::string& email);
// Keeps the seconds for the address, leaving the other accounts' figures as they were.
// False (and a line on stderr) when the file cannot be written.
bool save_monitored_seconds(const std::filesystem::path& folder, const std::string& email,
                            double seconds);

}  // namespace stavora
