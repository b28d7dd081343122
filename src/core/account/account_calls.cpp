/*
 * Runs account calls on one worker thread and brings their answers back to the window's thread.
 * start() queues a job; work() takes jobs in order, runs the call and posts its landing to the
 * dispatcher. One mutex guards the queue, the counters and the stop flag, and one condition
 * variable wakes both the idle worker and run_pending().
 */
#include "core/account/account_calls.h"

#include <chrono>
#include <memory>

namespace stavora {

// The thread starts working at once, so it has to stay the last member declared: the mutex, queue
// and flags it uses are then already built.
WorkerAccountCalls::WorkerAccountCalls(UiDispatcher& window)
    : window_(window), thread_([this] { work(); }) {}

WorkerAccountCalls::~WorkerAccountCalls() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    thread_.join();
}

void WorkerAccountCalls::start(std::function<void()> call, std::function<void()> land) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        ++unfinished_;
        queue_.push_back([this, call = std::move(call), land = std::move(land)]() mutable {
            call();
            // Posted before handed_over() raises the counter, so a run_pending() woken by it finds
            // the landing in the window's queue.
            window_.post([this, land = std::move(land)] {
                {
                    std::lock_guard lock(mutex_);
                    --unfinished_;
                }
                land();
            });
            handed_over();
        });
    }
    cv_.notify_all();
}

void WorkerAccountCalls::handed_over() {
    {
        std::lock_guard lock(mutex_);
        ++handovers_;
    }
    cv_.notify_all();
}

void WorkerAccountCalls::on_window(const std::function<void()>& fn) {
    // Handed over as an answer is, so that run_pending drains the window's queue for it too.
    // The state is shared: a worker released at the end leaves the job nothing dangling.
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto wait = std::make_shared<Wait>();
    window_.post([wait, fn] {
        fn();
        {
            std::lock_guard lock(wait->mutex);
            wait->done = true;
        }
        wait->cv.notify_all();
    });
    handed_over();
    std::unique_lock lock(wait->mutex);
    while (!wait->done) {
        // The wait is cut into 200 ms steps to look at the stop flag. The destructor joins this
        // worker, and fn may never run if the window's thread is the one waiting there.
        wait->cv.wait_for(lock, std::chrono::milliseconds(200));
        std::lock_guard stop(mutex_);
        if (stopping_) return;
    }
}

void WorkerAccountCalls::run_pending() {
    for (;;) {
        unsigned seen = 0;
        {
            std::lock_guard lock(mutex_);
            // Read before draining: work handed over during or after the drain makes the counter
            // differ from `seen`, so the wait below returns at once and no wake-up is lost.
            seen = handovers_;
        }
        window_.drain();
        std::unique_lock lock(mutex_);
        if (unfinished_ == 0) return;
        cv_.wait(lock, [&] { return handovers_ != seen; });
    }
}

void WorkerAccountCalls::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
    }
}

}  // namespace stavora
