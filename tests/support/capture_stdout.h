#pragma once
#include <sstream>
#include <streambuf>
#include <string>

namespace stavora::test {

// Collects what std::cout receives while it lives (diagnostic lines are std::cout lines).
class CaptureStdout {
  public:
    CaptureStdout();
    ~CaptureStdout();
    std::string text() const { return buf_.str(); }
    bool contains(const std::string& line) const;
    // Number of lines exactly equal to `line`.
    int count_line(const std::string& line) const;
    void clear() { buf_.str(""); }

  private:
    std::stringstream buf_;
    std::streambuf* old_;
};

}  // namespace stavora::test
