#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// Files the program writes are its user's alone: files 0600, folders 0700, whatever the umask.
inline constexpr unsigned kPrivateFileMode = 0600;
inline constexpr unsigned kPrivateFolderMode = 0700;

// Why a command may not replace `file` with what it writes, or empty when it may: a symbolic
// link, a folder, anything but a regular file (a device, a FIFO, a socket), or the same file
// (by device and inode: a hard link or a symbolic link counts) as one of `keep`, named `kept`.
std::string refuse_target(const std::filesystem::path& file,
                          const std::vector<std::filesystem::path>& keep = {},
                          const std::string& kept = "a file to keep");

// FILE.part beside a target, made anew 0600 (O_EXCL: never a file someone else put there).
// Removed when it goes out of scope unless committed.
class PartFile {
  public:
    explicit PartFile(std::filesystem::path target);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Empty when the part was made; otherwise why not.
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return part_; }
    int fd() const { return fd_; }
    // Writes all of `text` at the end; false (and error()) when the system refuses.
    bool write(std::string_view text);
    // Closes the descriptor (for a part another library writes through its own path).
    void close_fd();
    // Flushes the part to the disk (fsync).
    bool sync();
    // Renames the part over the target and flushes the folder.
    bool replace();
    // sync() then replace(): after a crash the target is the old file or the whole new one.
    // False (and error()) when a step fails; the part is gone and the target as it was.
    bool commit() { return sync() && replace(); }

  private:
    bool fail(const std::string& what);
    std::filesystem::path target_, part_;
    int fd_ = -1;
    bool committed_ = false;
    std::string error_;
};

// Makes `folder` when missing, 0700. Folders already there keep their mode. Empty when the
// folder is there afterwards; otherwise why not.
std::string make_private_folder(const std::filesystem::path& folder);
// Tightens a file or folder of the program's own that others may read or write (group or
// other bits set) to 0600 / 0700, with a line on standard error saying so. Symbolic links and
// what is absent are left alone.
void tighten_mode(const std::filesystem::path& path);

}  // namespace stavora
