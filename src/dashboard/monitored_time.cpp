/*
 * Keeps the monitored seconds of accounts in one JSON file, as an object from e-mail to number.
 * Loading and saving both go through read_all, so a save rewrites the whole object with one entry
 * changed.
 */
#include "dashboard/monitored_time.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "account/user_record.h"

namespace stavora {
namespace {

Json read_all() {
    std::ifstream in(kMonitoredTimeFile);
    if (!in) return Json::object();
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, malformed text gives a discarded value; that is no object, so it
    // reads as empty.
    Json j = Json::parse(text.str(), nullptr, false);
    return j.is_object() ? j : Json::object();
}

}  // namespace

double load_monitored_seconds(const std::string& email) {
    const Json all = read_all();
    auto it = all.find(email);
    if (it == all.end() || !it->is_number()) return 0;
    const double s = it->get<double>();
    // NaN, infinity and negative numbers count as 0.
    return std::isfinite(s) && s > 0 ? s : 0;
}

bool save_monitored_seconds(const std::string& email, double seconds) {
    Json all = read_all();
    all[email] = seconds;
    // Written aside and renamed, so a crash never leaves half a file behind.
    const std::string part = std::string(kMonitoredTimeFile) + ".part";
    {
        // The inner block closes the stream before the rename below.
        std::ofstream out(part, std::ios::trunc);
        out << all.dump();
        if (!out) {
            std::cerr << "Could not write " << part << std::endl;
            return false;
        }
    }
    if (std::rename(part.c_str(), kMonitoredTimeFile) != 0) {
        std::cerr << "Could not replace " << kMonitoredTimeFile << std::endl;
        return false;
    }
    return true;
}

}  // namespace stavora
