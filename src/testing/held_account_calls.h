#pragma once
#include <deque>
#include <functional>
#include <utility>

#include "core/account/account_calls.h"

namespace stavora {

// Account calls for page tests: run at once on the test's thread, as they were before they
// moved off the window's thread, or, with `hold`, kept until the test answers them.
class HeldAccountCalls : public AccountCalls {
  public:
    bool hold = false;
    // Told as each answer is about to land (what the call did is done by then).
    std::function<void()> on_landing;

    void start(std::function<void()> call, std::function<void()> land) override {
        if (!hold) {
            call();
            if (on_landing) on_landing();
            land();
            return;
        }
        held_.emplace_back(std::move(call), std::move(land));
    }
    void on_window(const std::function<void()>& fn) override { fn(); }

    int pending() const { return int(held_.size()); }
    // The oldest held call runs and its answer lands; false when none is held.
    bool answer_next() {
        if (held_.empty()) return false;
        auto [call, land] = std::move(held_.front());
        held_.pop_front();
        call();
        if (on_landing) on_landing();
        land();
        return true;
    }
    // Every held call, in order, also those that landing ones start.
    void run_pending() {
        while (answer_next()) {
        }
    }

  private:
    std::deque<std::pair<std::function<void()>, std::function<void()>>> held_;
};

}  // namespace stavora
