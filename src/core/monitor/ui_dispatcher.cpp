/*
 * Carries callables from other threads to the owner thread through one queue guarded by a mutex. A
 * job from run() belongs to its waiting sender, while one from post() is heap-allocated and
 * deleted by whoever takes it off the queue, run_queued() or close().
 */
#include "core/monitor/ui_dispatcher.h"

namespace stavora {

void QueuedDispatcher::run(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == owner_) {
        fn();
        return;
    }
    // Lives on the sender's stack: the wait below keeps it valid until `done` is set under the
    // lock.
    Job job{&fn, false, {}};
    std::unique_lock lock(mutex_);
    if (closed_) return;
    queue_.push_back(&job);
    cv_.notify_all();
    cv_.wait(lock, [&] { return job.done; });
}

void QueuedDispatcher::post(std::function<void()> fn) {
    if (std::this_thread::get_id() == owner_) {
        fn();
        return;
    }
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(new Job{nullptr, false, std::move(fn)});
    cv_.notify_all();
}

int QueuedDispatcher::run_queued() {
    int n = 0;
    for (;;) {
        Job* job = nullptr;
        {
            // Held just for the pop, so a running job does not block other senders.
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return n;
            job = queue_.front();
            queue_.pop_front();
        }
        ++n;
        if (!job->fn) {
            job->owned();
            delete job;
            continue;
        }
        (*job->fn)();
        std::lock_guard lock(mutex_);
        job->done = true;
        cv_.notify_all();
    }
}

void QueuedDispatcher::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (Job* j : queue_) {
        if (j->fn)
            j->done = true;
        else
            delete j;
    }
    queue_.clear();
    cv_.notify_all();
}

}  // namespace stavora
