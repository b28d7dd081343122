/*
 * Points std::cout at an in-memory buffer for the object's life, then answers questions about the
 * collected text.
 */
#include "support/capture_stdout.h"

#include <iostream>

namespace stavora::test {

// Needs buf_ declared before old_, so the buffer exists when std::cout is switched to it.
CaptureStdout::CaptureStdout() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
CaptureStdout::~CaptureStdout() { std::cout.rdbuf(old_); }

bool CaptureStdout::contains(const std::string& line) const {
    return buf_.str().find(line) != std::string::npos;
}

int CaptureStdout::count_line(const std::string& line) const {
    std::istringstream in(buf_.str());
    std::string l;
    int n = 0;
    while (std::getline(in, l)) n += (l == line);
    return n;
}

}  // namespace stavora::test
