/*
 * Loads a user record from a JSON file and falls back to an empty record instead of failing.
 */
#include "core/platform/console.h"
#include "core/platform/local_file.h"
#include "gui/shell/user_record_file.h"

namespace stavora {

UserRecord read_user_record_file(const std::filesystem::path& path) {
    const LocalFile f = read_local_file(path);
    if (f.status == LocalFile::unusable)
        console::line(path.filename().string(), " cannot be used (", f.reason,
                      "); starting with an empty record.");
    if (f.status != LocalFile::ok) return make_record();
    // With exceptions off, broken text parses to a discarded value, which is no object, so it
    // takes the same path as valid JSON such as [1].
    Json j = Json::parse(f.text, nullptr, false);
    if (!j.is_object()) {
        console::line(path.filename().string(),
                      " is not a JSON object; starting with an empty record.");
        return make_record();
    }
    return make_record(std::move(j));
}

}  // namespace stavora
