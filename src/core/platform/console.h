#pragma once
#include <functional>
#include <sstream>
#include <string>

namespace stavora::console {

// The standard stream a line belongs on.
enum class Stream { out, err };

// Receives every console line, as one text without its final line break.
using Sink = std::function<void(Stream stream, const std::string& text)>;

// Hands one line to the sink; by default it goes to std::cout or std::cerr and is flushed.
// Lines from several threads never interleave.
void write(Stream stream, const std::string& text);

// The parts as an output stream prints them, one after the other.
template <class... Parts>
std::string text(const Parts&... parts) {
    std::ostringstream s;
    ((s << parts), ...);
    return s.str();
}

// A diagnostic line on standard output.
template <class... Parts>
void line(const Parts&... parts) {
    write(Stream::out, text(parts...));
}

// A line on standard error.
template <class... Parts>
void error(const Parts&... parts) {
    write(Stream::err, text(parts...));
}

// Flushes what the standard streams hold (nothing is pending after a line).
void flush();

// Sends every line to `sink` from now on; an empty sink restores the standard streams.
// Returns the sink it replaced.
Sink set_sink(Sink sink);

}  // namespace stavora::console
