#pragma once
#include <cstdint>
#include <functional>

namespace stavora {

using TimerId = std::uint64_t;  // 0 never names a timer

// Every timer of the system goes through this, so tests run time by hand.
class Scheduler {
  public:
    virtual ~Scheduler() = default;
    // Runs fn once, ms milliseconds from now, on the window's thread.
    virtual TimerId after(int ms, std::function<void()> fn) = 0;
    // Cancelling an unknown or finished timer is harmless.
    virtual void cancel(TimerId id) = 0;
    // Blocks the calling thread for ms milliseconds; nothing else runs meanwhile.
    virtual void pause(int ms) = 0;
    // Milliseconds on the timers' own clock, from an arbitrary fixed point.
    virtual long long now_ms() const = 0;
};

}  // namespace stavora
