#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "core/platform/scheduler.h"

namespace stavora {

// Virtual time for tests: nothing runs until advance() says time has passed.
class ManualScheduler : public Scheduler {
  public:
    TimerId after(int ms, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    void pause(int ms) override;
    // Virtual time for other threads too: their sleepers wake as advance() reaches them.
    double monotonic_ms() const override { return static_cast<double>(now_.load()); }
    std::unique_ptr<Waker> make_waker() override;

    // Moves virtual time forward, running due tasks in due order (ties by creation).
    void advance(long long ms);
    // Runs everything already due at the current time.
    void run_due() { advance(0); }
    long long now_ms() const override { return now_.load(); }
    std::size_t pending() const { return tasks_.size(); }
    bool is_pending(TimerId id) const;
    long long paused_ms() const { return paused_; }
    // Milliseconds from now until the given timer is due, or -1.
    long long due_in(TimerId id) const;

  private:
    struct Task {
        TimerId id;
        std::function<void()> fn;
    };
    class ManualWaker;
    void set_now(long long ms);

    std::multimap<std::pair<long long, TimerId>, Task> tasks_;
    std::atomic<long long> now_{0};
    std::mutex wakers_mutex_;
    std::set<ManualWaker*> wakers_;
    long long paused_ = 0;
    TimerId next_id_ = 1;
};

}  // namespace stavora
