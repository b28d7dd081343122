/*
 * Reads a user record from a JSON file. A file that cannot be opened, is malformed or holds no
 * object gives the record make_record() builds without arguments.
 */
#include "app/user_record_file.h"

#include <fstream>
#include <iostream>

namespace stavora {

UserRecord read_user_record_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return make_record();
    Json j = Json::parse(in, nullptr, false);
    if (!j.is_object()) {
        std::cout << path.filename().string() << " is not a JSON object; starting with an empty record."
                  << std::endl;
        return make_record();
    }
    return make_record(std::move(j));
}

}  // namespace stavora
