/*
 * Sends console lines to a replaceable sink, or to the standard streams when none is set. One
 * mutex covers writing, flushing and swapping the sink.
 */
#include "core/platform/console.h"

#include <iostream>
#include <mutex>

namespace stavora::console {
namespace {

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}

// Empty: the standard streams.
Sink& current_sink() {
    static Sink sink;
    return sink;
}

}  // namespace

void write(Stream stream, const std::string& text) {
    std::lock_guard lock(sink_mutex());
    if (const Sink& sink = current_sink()) {
        // Runs with the mutex held, so a sink must not call back into write, flush or set_sink.
        sink(stream, text);
        return;
    }
    (stream == Stream::out ? std::cout : std::cerr) << text << std::endl;
}

void flush() {
    std::lock_guard lock(sink_mutex());
    std::cout.flush();
    std::cerr.flush();
}

Sink set_sink(Sink sink) {
    std::lock_guard lock(sink_mutex());
    std::swap(current_sink(), sink);
    return sink;
}

}  // namespace stavora::console
