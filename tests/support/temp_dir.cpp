/*
 * Creates unique temporary folders that are deleted with their owning object, and finds the
 * program and source folders through environment variables.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace stavora::test {

namespace {

std::filesystem::path make_temp_folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "stavora-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so tmpl then holds the real path.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

}  // namespace

TempWorkdir::TempWorkdir() {
    previous_ = std::filesystem::current_path();
    dir_ = make_temp_folder();
    std::filesystem::current_path(dir_);
}

TempWorkdir::~TempWorkdir() {
    std::error_code ec;
    // Leaves the folder before deleting it. The error_code overloads report failure without
    // throwing from the destructor.
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(dir_, ec);
}

TempFolder::TempFolder() : dir_(make_temp_folder()) {}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::filesystem::path program_dir() {
    const char* p = std::getenv("STAVORA_PROGRAM_DIR");
    // The fallback is read at each call, so under a TempWorkdir it is the temporary folder.
    return p ? std::filesystem::path(p) : std::filesystem::current_path();
}

std::filesystem::path source_dir() {
    const char* p = std::getenv("STAVORA_SOURCE_DIR");
    return p ? std::filesystem::path(p) : std::filesystem::current_path();
}

}  // namespace stavora::test
