/*
 * Swaps the console's sink for one that stores each line, and puts the earlier sink back on
 * destruction. Recorders that nest must therefore end in reverse order.
 */
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/console.h"

namespace stavora::test {

// Keeps the console lines written while it lives, with their streams, instead of printing them.
class ConsoleRecorder {
  public:
    using Lines = std::vector<std::pair<console::Stream, std::string>>;
    ConsoleRecorder() {
        // The sink shares ownership of the state instead of capturing this, so a copy still held
        // elsewhere never writes to freed memory.
        previous_ = console::set_sink([state = state_](console::Stream s, const std::string& text) {
            std::lock_guard lock(state->mutex);
            state->lines.emplace_back(s, text);
        });
    }
    ~ConsoleRecorder() { console::set_sink(std::move(previous_)); }
    ConsoleRecorder(const ConsoleRecorder&) = delete;
    ConsoleRecorder& operator=(const ConsoleRecorder&) = delete;
    Lines lines() const {
        std::lock_guard lock(state_->mutex);
        return state_->lines;
    }

  private:
    struct State {
        std::mutex mutex;
        Lines lines;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    console::Sink previous_;
};

}  // namespace stavora::test
