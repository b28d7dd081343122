#pragma once
#include <filesystem>
#include <string>

namespace stavora {

// The three roots the program reads and writes.
struct Paths {
    std::filesystem::path program_dir;   // beside the executable: asset folders, Tutorial
    std::filesystem::path resource_dir;  // logo.ico, user_data.json (the program folder when built)
    std::filesystem::path working_dir;   // app.db, session.json, .user_data.json, captured_frames

    std::filesystem::path resource_path(const std::string& name) const {
        return resource_dir / name;
    }
    std::filesystem::path asset_path(const std::string& folder, const std::string& file) const {
        return program_dir / folder / file;
    }
    // The folder of the running executable.
    static std::filesystem::path executable_dir();
};

}  // namespace stavora
