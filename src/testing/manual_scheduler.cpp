/*
 * Drives timers and sleeping threads from a virtual clock that moves through advance() and
 * pause(). Timers run on the thread that calls advance(), while sleepers wait in a ManualWaker
 * until set_now() tells them time has moved. The timer map has no lock, so timers belong to one
 * thread; the clock is atomic and the set of wakers has its own mutex.
 */
#include "testing/manual_scheduler.h"

namespace stavora {

// Sleeps on the virtual time: advance() wakes it once the time has come.
class ManualScheduler::ManualWaker : public FlagWaker {
  public:
    // The waker registers itself by address and keeps a reference, so the scheduler must outlive
    // it.
    explicit ManualWaker(ManualScheduler& owner) : owner_(owner) {
        std::lock_guard lock(owner_.wakers_mutex_);
        owner_.wakers_.insert(this);
    }
    ~ManualWaker() override {
        std::lock_guard lock(owner_.wakers_mutex_);
        owner_.wakers_.erase(this);
    }
    bool sleep_until(double due_ms) override {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return woken_ || owner_.monotonic_ms() >= due_ms; });
        // The flag is used up here, so one wake ends one sleep. The result is true when the time
        // came and false when woken, also if both happened.
        const bool woken = woken_;
        woken_ = false;
        return !woken;
    }
    void time_moved() {
        // Taking the sleeper's mutex keeps the notice from falling between its test of the time
        // and its wait, where it would be lost.
        std::lock_guard lock(mutex_);
        cv_.notify_all();
    }

  private:
    ManualScheduler& owner_;
};

std::unique_ptr<Waker> ManualScheduler::make_waker() {
    return std::make_unique<ManualWaker>(*this);
}

void ManualScheduler::set_now(long long ms) {
    now_ = ms;
    std::lock_guard lock(wakers_mutex_);
    for (ManualWaker* w : wakers_) w->time_moved();
}

TimerId ManualScheduler::after(int ms, std::function<void()> fn) {
    TimerId id = next_id_++;
    // The key is due time, then id: at time 100, a delay of 50 gives 150, and a negative delay
    // counts as 0.
    tasks_.emplace(std::make_pair(now_ + (ms < 0 ? 0 : ms), id), Task{id, std::move(fn)});
    return id;
}

void ManualScheduler::cancel(TimerId id) {
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->second.id == id) {
            tasks_.erase(it);
            return;
        }
    }
}

void ManualScheduler::pause(int ms) {
    // A real pause blocks the thread: time passes but no timer runs during it.
    paused_ += ms;
    set_now(now_ + ms);
}

void ManualScheduler::advance(long long ms) {
    // Fixed at the start, so timers added by a callback also run in this call if they fall due by
    // then.
    const long long target = now_ + ms;
    while (!tasks_.empty() && tasks_.begin()->first.first <= target) {
        auto it = tasks_.begin();
        // A callback may pause past later due times. From 0, advance(100) with a timer at 30 that
        // pauses 200 runs one due at 60 at time 230; the clock never steps back.
        if (it->first.first > now_) set_now(it->first.first);
        auto fn = std::move(it->second.fn);
        // Removed before it runs, so the callback can add or cancel timers without upsetting the
        // iterator.
        tasks_.erase(it);
        fn();
    }
    if (target > now_) set_now(target);
}

bool ManualScheduler::is_pending(TimerId id) const { return due_in(id) >= 0; }

long long ManualScheduler::due_in(TimerId id) const {
    for (const auto& [key, task] : tasks_)
        if (task.id == id) return key.first - now_.load();
    return -1;
}

}  // namespace stavora
