#pragma once
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace stavora {

using TimerId = std::uint64_t;  // 0 never names a timer

// What a thread other than the window's sleeps on: until a time of its scheduler's clock, or
// until another thread wakes it. A wake given while it is not asleep is kept for its next
// sleep, so none is lost.
class Waker {
  public:
    virtual ~Waker() = default;
    // Blocks until the scheduler's time reaches `due_ms` or a wake comes; false for a wake.
    virtual bool sleep_until(double due_ms) = 0;
    // Ends the current or the next sleep (any thread).
    virtual void wake() = 0;
};

// A waker whose wakes are a flag under a lock; sleepers wait on `cv_` until `woken_` (or their
// time) and take the flag back.
class FlagWaker : public Waker {
  public:
    void wake() override {
        std::lock_guard lock(mutex_);
        woken_ = true;
        cv_.notify_all();
    }

  protected:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool woken_ = false;
};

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

    // Time for other threads, which pace themselves without waking the window's: milliseconds
    // on a clock that only goes forward (any thread).
    virtual double monotonic_ms() const {
        using namespace std::chrono;
        return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
    }
    // A sleeper on that clock for one thread.
    virtual std::unique_ptr<Waker> make_waker() { return std::make_unique<SteadyWaker>(); }

  private:
    class SteadyWaker : public FlagWaker {
      public:
        bool sleep_until(double due_ms) override {
            using namespace std::chrono;
            const steady_clock::time_point due(duration_cast<steady_clock::duration>(
                duration<double, std::milli>(std::isfinite(due_ms) ? due_ms : 0.0)));
            std::unique_lock lock(mutex_);
            const auto woken_up = [&] { return woken_; };
            const bool woken = std::isfinite(due_ms) ? cv_.wait_until(lock, due, woken_up)
                                                     : (cv_.wait(lock, woken_up), true);
            woken_ = false;
            return !woken;
        }
    };
};

}  // namespace stavora
