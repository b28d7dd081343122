/*
 * Reads small files whole within limits of size and nesting, and replaces files by way of a part
 * file beside the target. write_local_file takes a PartFile through write, sync and replace, in
 * that order; the first failure stays in error_, and each later step returns false on it without
 * acting. The other functions check what stands at a target path and create or tighten private
 * modes.
 */
#include "core/platform/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/platform/console.h"

namespace stavora {

// Counts open brackets in one pass without parsing, so it does not check that they match. With
// max_depth 1, "[[" fails at the second bracket, while {"a":"[["} passes because the inner two lie
// in a string.
bool json_depth_within(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // An escaped character never ends the string: in "\"" the middle quote is skipped, and
            // in "\\" the second backslash is used up, so the quote after it closes.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

LocalFile read_local_file(const std::filesystem::path& path, std::size_t max_bytes) {
    LocalFile f;
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec || st.type() == std::filesystem::file_type::not_found) return f;
    // Something is at the path from here on, so each early return below reports it as unusable;
    // only the end of the function sets ok.
    f.status = LocalFile::unusable;
    if (st.type() == std::filesystem::file_type::directory) {
        f.reason = "it is a folder";
        return f;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        f.reason = "it cannot be read";
        return f;
    }
    std::string text;
    char buf[8192];
    // The last, short block makes read() fail yet still holds bytes, hence the gcount test: 10000
    // bytes arrive as 8192, then 1808, then nothing.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        // Checked after each block, so an endless source is given up at most one buffer past the
        // limit; exactly max_bytes is still accepted.
        if (text.size() > max_bytes) {
            f.reason = "it is too large";
            return f;
        }
    }
    if (in.bad()) {
        f.reason = "it cannot be read";
        return f;
    }
    if (!json_depth_within(text)) {
        f.reason = "it is nested too deep";
        return f;
    }
    f.status = LocalFile::ok;
    f.text = std::move(text);
    return f;
}

std::filesystem::path part_file(const std::filesystem::path& file) {
    std::filesystem::path part = file;
    part += ".part";
    return part;
}

namespace {

std::string system_words(int err) { return std::strerror(err); }

// stat follows a link in `other` to the file behind it; an `other` that cannot be looked at counts
// as different.
bool same_file(const struct stat& a, const std::filesystem::path& other) {
    struct stat b {};
    return ::stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A bare name such as "settings.json" has an empty parent, which open() would not accept; "."
// stands for it.
std::filesystem::path folder_of(const std::filesystem::path& file) {
    const std::filesystem::path parent = file.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

std::string refuse_target(const std::filesystem::path& file,
                          const std::vector<std::filesystem::path>& keep, const std::string& kept) {
    struct stat st {};
    // lstat looks at a link itself rather than its target, which the link test below depends on.
    if (::lstat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return "cannot look at " + file.string() + ": " + system_words(errno);
    }
    if (S_ISLNK(st.st_mode))
        return file.string() + " is a symbolic link; give the path of a regular file";
    if (S_ISDIR(st.st_mode)) return file.string() + " is a folder; give a file name";
    if (!S_ISREG(st.st_mode))
        return file.string() + " is not a regular file (a device, FIFO or socket); left as it is";
    for (const auto& k : keep)
        if (same_file(st, k))
            return file.string() + " is " + kept + " itself (" + k.filename().string() +
                   "); it is left as it is";
    return {};
}

PartFile::PartFile(std::filesystem::path target)
    : target_(std::move(target)), part_(part_file(target_)) {
    // A part left by an earlier, killed attempt goes (a link goes, not what it points to).
    struct stat st {};
    if (::lstat(part_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(part_.c_str());
    // O_EXCL fails on whatever still holds the name, a folder or a link included, so the
    // descriptor belongs to a file made by this call.
    fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode);
    if (fd_ < 0) {
        error_ = "cannot create " + part_.string() + ": " + system_words(errno);
        return;
    }
    ::fchmod(fd_, kPrivateFileMode);  // the umask may have taken bits off, never added any
}

PartFile::~PartFile() {
    close_fd();
    // After "cannot create" whatever bears the part's name is not ours and must stay. The test
    // relies on the constructor's wording, so the two have to change together.
    if (!committed_ && error_.rfind("cannot create", 0) != 0) ::unlink(part_.c_str());
}

// Keeps the first error, removes the part and returns false for the caller to pass on. Setting
// committed_ stops the destructor from unlinking the same name a second time.
bool PartFile::fail(const std::string& what) {
    const int err = errno;
    if (error_.empty()) error_ = what + ": " + system_words(err);
    close_fd();
    ::unlink(part_.c_str());
    committed_ = true;  // nothing of ours left to remove
    return false;
}

void PartFile::close_fd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Must come before sync() or close_fd(): with fd_ at -1 a non-empty write fails and the part is
// removed.
bool PartFile::write(std::string_view text) {
    if (!error_.empty()) return false;
    while (!text.empty()) {
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("cannot write " + part_.string());
        // The system may take fewer bytes than offered; if 4 of 10 go out, the loop offers the
        // remaining 6.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool PartFile::sync() {
    if (!error_.empty()) return false;
    // The descriptor was given up through close_fd(), so the part is opened again by name; reading
    // rights are enough for fsync.
    if (fd_ < 0) {
        fd_ = ::open(part_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0) return fail("cannot open " + part_.string());
    }
    if (::fsync(fd_) != 0) return fail("cannot flush " + part_.string() + " to the disk");
    if (::close(fd_) != 0) {
        // The descriptor is not to be closed again after a failed close, as its number may already
        // belong to another file; -1 keeps fail() from doing so.
        fd_ = -1;
        return fail("cannot write " + part_.string());
    }
    fd_ = -1;
    return true;
}

bool PartFile::replace() {
    if (!error_.empty()) return false;
    close_fd();
    if (::rename(part_.c_str(), target_.c_str()) != 0)
        return fail("cannot replace " + target_.string());
    // The part's name is gone after the rename, so the destructor has nothing to remove even if
    // the folder flush below fails.
    committed_ = true;
    // The rename itself reaches the disk only with the folder.
    const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) {
        const int err = errno;
        if (dir >= 0) ::close(dir);
        error_ = "cannot flush the folder of " + target_.string() + ": " + system_words(err);
        return false;
    }
    ::close(dir);
    return true;
}

std::string make_private_folder(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? std::string() : folder.string() + " is not a folder";
    // Missing parents are made first: with only "a" present, "a/b/c" makes "a/b", then "a/b/c". An
    // empty parent or the root ends the recursion.
    if (const auto parent = folder.parent_path(); !parent.empty() && parent != folder) {
        if (std::string e = make_private_folder(parent); !e.empty()) return e;
    }
    // EEXIST is no failure: for "a/b/" the parent is "a/b", which the recursion has just made.
    if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return "cannot create " + folder.string() + ": " + system_words(errno);
    ::chmod(folder.c_str(), kPrivateFolderMode);  // made here: the umask does not decide
    return {};
}

void tighten_mode(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    // Only group and other bits matter: 0644 & 077 is 044, so the file is tightened, while 0700
    // gives 0 and is left.
    if ((st.st_mode & 077) == 0) return;
    const bool folder = S_ISDIR(st.st_mode);
    if (!folder && !S_ISREG(st.st_mode)) return;
    const mode_t want = folder ? kPrivateFolderMode : kPrivateFileMode;
    if (::chmod(path.c_str(), want) != 0) {
        console::error("Could not make ", path.string(), " private: ", system_words(errno));
        return;
    }
    char before[8], after[8];
    // The mask drops the file type bits, leaving four octal digits such as 0644.
    std::snprintf(before, sizeof before, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    std::snprintf(after, sizeof after, "%04o", static_cast<unsigned>(want));
    console::error("Made ", path.string(), " readable by its user alone (", before, " -> ", after,
                   ")");
}

FileWrite write_local_file(const std::filesystem::path& file, std::string_view text) {
    PartFile part(file);
    if (!part.write(text) || !part.sync()) return {FileWrite::not_written, part.error()};
    std::error_code ec;
    // A rename cannot put a file over a folder, so an empty one is removed first, and only once
    // the new text is on the disk. A folder with content stays, and the rename then reports
    // not_replaced.
    if (std::filesystem::is_directory(file, ec) && std::filesystem::is_empty(file, ec))
        std::filesystem::remove(file, ec);
    // A failed flush of the folder after the rename still leaves the file written.
    if (!part.replace() && part.error().rfind("cannot replace", 0) == 0)
        return {FileWrite::not_replaced, part.error()};
    return {};
}

}  // namespace stavora
