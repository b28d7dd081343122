#pragma once
#include <filesystem>

#include "core/account/user_record.h"

namespace stavora {

// Reads a user record from a JSON file: an empty record when the file is missing,
// and, with one line saying so, when it does not hold a JSON object.
UserRecord read_user_record_file(const std::filesystem::path& path);

}  // namespace stavora
