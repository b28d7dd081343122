/*
 * Keeps one JSON object of seconds keyed by email. Loading looks up one key; saving rereads the
 * whole object, sets one key and writes everything back, so saves must follow one another to keep
 * each other's figures.
 */
#include "core/dashboard/monitored_time.h"

#include <cmath>

#include "core/account/user_record.h"
#include "core/platform/console.h"
#include "core/platform/local_file.h"

namespace stavora {
namespace {

Json read_all(const std::filesystem::path& file) {
    const LocalFile f = read_local_file(file);
    if (f.status != LocalFile::ok) return Json::object();
    // With exceptions off, malformed text parses to a discarded value, which is not an object and
    // so ends as an empty one.
    Json j = Json::parse(f.text, nullptr, false);
    return j.is_object() ? j : Json::object();
}

}  // namespace

double load_monitored_seconds(const std::filesystem::path& folder, const std::string& email) {
    const Json all = read_all(folder / kMonitoredTimeFile);
    auto it = all.find(email);
    if (it == all.end() || !it->is_number()) return 0;
    const double s = it->get<double>();
    return std::isfinite(s) && s > 0 ? s : 0;
}

bool save_monitored_seconds(const std::filesystem::path& folder, const std::string& email,
                            double seconds) {
    const std::filesystem::path file = folder / kMonitoredTimeFile;
    Json all = read_all(file);
    // Replaces the stored figure and does not add to it: callers pass the full total.
    all[email] = seconds;
    const FileWrite w = write_local_file(file, all.dump());
    if (w.outcome == FileWrite::not_written)
        console::error("Could not write ", part_file(kMonitoredTimeFile).string());
    else if (w.outcome == FileWrite::not_replaced)
        console::error("Could not replace ", kMonitoredTimeFile);
    return bool(w);
}

}  // namespace stavora
