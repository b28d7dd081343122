#include "testing/manual_scheduler.h"

namespace stavora {

TimerId ManualScheduler::after(int ms, std::function<void()> fn) {
    TimerId id = next_id_++;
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
    now_ += ms;
}

void ManualScheduler::advance(long long ms) {
    const long long target = now_ + ms;
    while (!tasks_.empty() && tasks_.begin()->first.first <= target) {
        auto it = tasks_.begin();
        if (it->first.first > now_) now_ = it->first.first;
        auto fn = std::move(it->second.fn);
        tasks_.erase(it);
        fn();
    }
    if (target > now_) now_ = target;
}

bool ManualScheduler::is_pending(TimerId id) const { return due_in(id) >= 0; }

long long ManualScheduler::due_in(TimerId id) const {
    for (const auto& [key, task] : tasks_)
        if (task.id == id) return key.first - now_;
    return -1;
}

}  // namespace stavora
