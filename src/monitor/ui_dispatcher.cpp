/*
 * Lets other threads hand functions to the thread recorded in owner_. On that thread run() calls
 * the function directly; elsewhere it queues a pointer to a job on its own stack and blocks until
 * run_queued() has executed it or close() has dropped it.
 */
#include "monitor/ui_dispatcher.h"

namespace stavora {

void QueuedDispatcher::run(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == owner_) {
        fn();
        return;
    }
    Job job{&fn};
    std::unique_lock lock(mutex_);
    if (closed_) return;
    queue_.push_back(&job);
    cv_.notify_all();
    cv_.wait(lock, [&] { return job.done; });
}

int QueuedDispatcher::run_queued() {
    int n = 0;
    for (;;) {
        Job* job = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return n;
            job = queue_.front();
            queue_.pop_front();
        }
        (*job->fn)();
        ++n;
        std::lock_guard lock(mutex_);
        job->done = true;
        cv_.notify_all();
    }
}

void QueuedDispatcher::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Dropped jobs are marked done without running, which wakes their callers. A job that
    // run_queued() has already taken is no longer in the queue and still completes.
    for (Job* j : queue_) j->done = true;
    queue_.clear();
    cv_.notify_all();
}

}  // namespace stavora
