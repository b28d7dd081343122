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

// How replacing a small local file went.
struct FileWrite {
    enum Outcome { written, not_written, not_replaced } outcome = written;
    std::string reason;  // the system's words when the file could not be replaced
    explicit operator bool() const { return outcome == written; }
};
// Replaces `file` with `text` as a whole: written to `file` + ".part" beside it, flushed, then
// renamed over it, so the file is always the old text or the new one. An empty folder in the
// file's place gives way (nothing of the user's is lost). The part is gone afterwards.
FileWrite write_local_file(const std::filesystem::path& file, std::string_view text);
// The part file that write_local_file writes first.
std::filesystem::path part_file(const std::filesystem::path& file);

}  // namespace stavora
