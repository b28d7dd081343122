/*
 * Sends text to the standard streams or, while one is set, to a replaceable sink. A single mutex
 * covers both the sink and the output, so texts from different threads do not interleave. A
 * Recorder installs a sink that collects the texts and puts the previous sink back when destroyed,
 * so nested recorders must end in reverse order.
 */
#include "platform/console.h"

#include <iostream>
#include <memory>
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
    // Stays locked while the sink runs, and the mutex is not recursive: a sink must not call
    // write(), flush() or set_sink().
    std::lock_guard lock(sink_mutex());
    if (const Sink& sink = current_sink()) {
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

struct Recorder::State {
    mutable std::mutex mutex;
    std::vector<std::pair<Stream, std::string>> lines;
};

Recorder::Recorder() : state_(std::make_shared<State>()) {
    // The sink shares ownership of the state rather than pointing at the Recorder.
    previous_ = set_sink([state = state_](Stream stream, const std::string& text) {
        std::lock_guard lock(state->mutex);
        state->lines.emplace_back(stream, text);
    });
}

Recorder::~Recorder() { set_sink(std::move(previous_)); }

std::vector<std::pair<Stream, std::string>> Recorder::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

}  // namespace stavora::console
