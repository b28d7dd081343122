/*
 * Reads and writes whole local files, reporting file errors in the result. Reading tells apart a
 * path that was not found, one that is unusable with a reason, and text that passed the size and
 * nesting limits. Writing goes to a sibling ".part" file that is then renamed over the target, so
 * a failed write leaves an existing file's content alone.
 */
#include "platform/local_file.h"

#include <fstream>
#include <iterator>

namespace stavora {

// Counts open brackets without parsing, skipping those inside strings; the escaped flag keeps \"
// from ending a string. With max_depth 2, "[[1]]" passes and "[[[" fails at its third bracket.
// Bracket kinds are not matched, so true does not mean valid JSON.
bool json_depth_within(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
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
    // The path exists from here on, so every early return reports unusable; only the end sets ok.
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
    // The last read usually comes up short and fails the stream, but gcount() still holds its
    // bytes: a 10000-byte file arrives as 8192 and then 1808. Checking the limit per block stops
    // an oversized file early, whatever size the file system reports.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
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

FileWrite write_local_file(const std::filesystem::path& file, std::string_view text) {
    const std::filesystem::path part = part_file(file);
    std::error_code ec;
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        // Checked after the flush, because an error such as a full disk may show only when
        // buffered bytes are written out. A failed open ends up here too.
        if (!out) {
            out.close();
            std::filesystem::remove(part, ec);
            return {FileWrite::not_written, {}};
        }
    }
    // A file cannot be renamed over a folder, so an empty folder in its place is removed first. A
    // folder with content stays, and the rename then fails as not_replaced.
    if (std::filesystem::is_directory(file, ec) && std::filesystem::is_empty(file, ec))
        std::filesystem::remove(file, ec);
    std::filesystem::rename(part, file, ec);
    if (ec) {
        // The message is taken before remove() overwrites ec.
        FileWrite w{FileWrite::not_replaced, ec.message()};
        std::filesystem::remove(part, ec);
        return w;
    }
    return {};
}

}  // namespace stavora
