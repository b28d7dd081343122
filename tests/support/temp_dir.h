#pragma once
#include <filesystem>

namespace stavora::test {

// A fresh temporary folder that becomes the working directory for the test's life.
class TempWorkdir {
  public:
    TempWorkdir();
    ~TempWorkdir();
    TempWorkdir(const TempWorkdir&) = delete;
    TempWorkdir& operator=(const TempWorkdir&) = delete;
    const std::filesystem::path& path() const { return dir_; }

  private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

// A fresh temporary folder for the test's life; the working directory stays as it is.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return dir_; }

  private:
    std::filesystem::path dir_;
};

// The build's program folder (asset folders beside the executables).
std::filesystem::path program_dir();
// The source tree (for fixtures).
std::filesystem::path source_dir();

}  // namespace stavora::test
