#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace stavora {

// Deeper JSON than this is refused when read: the JSON library writes and compares
// nested values recursively, so a hostile nesting would end the program.
inline constexpr int kMaxJsonDepth = 64;
// Answers and local files larger than this are not read.
inline constexpr std::size_t kMaxJsonBytes = 1024 * 1024;

// True when no array or object in the text lies deeper than `max_depth` (strings skipped).
bool json_depth_within(std::string_view text, int max_depth = kMaxJsonDepth);

// A small local file of the program (session.json, settings.json, user_data.json).
struct LocalFile {
    enum Status { absent, ok, unusable } status = absent;
    std::string text;
    std::string reason;  // why an unusable file was not read
};
// Absent when there is nothing at the path; unusable when it is a folder, cannot be read,
// is larger than `max_bytes` or nests JSON deeper than kMaxJsonDepth.
LocalFile read_local_file(const std::filesystem::path& path, std::size_t max_bytes = kMaxJsonBytes);

}  // namespace stavora
