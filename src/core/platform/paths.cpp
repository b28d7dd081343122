/*
 * Finds the running executable's folder through /proc/self/exe, or gives the current folder when
 * that link cannot be read.
 */
#include "core/platform/paths.h"

#include <system_error>

namespace stavora {

std::filesystem::path Paths::executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

}  // namespace stavora
