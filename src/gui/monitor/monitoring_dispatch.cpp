/*
 * Hands work from other threads to the window's thread. run and post queue a job under the mutex
 * and write to the eventfd, whose notifier then calls drain to execute the jobs in order. run
 * blocks until its job is marked done, while post returns at once. Calls made on the window's
 * thread execute directly, ahead of anything queued.
 */
#include "gui/monitor/monitoring_dispatch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>

namespace stavora {

// The constructing thread is taken as the window's thread, so the object has to be created there.
QtUiDispatcher::QtUiDispatcher() : ui_thread_(std::this_thread::get_id()) {
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { drain(); });
    }
}

QtUiDispatcher::~QtUiDispatcher() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (Job* j : queue_) {  // a waiting worker is released, its work dropped
            // A job with fn set lives on the stack of a waiting run and must not be deleted;
            // posted jobs are on the heap and belong to the queue.
            if (j->fn)
                j->done = true;
            else
                delete j;
        }
        queue_.clear();
        cv_.notify_all();
    }
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

void QtUiDispatcher::signal() {
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

void QtUiDispatcher::run(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == ui_thread_) {
        fn();
        return;
    }
    Job job{&fn, false, {}};
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back(&job);
    }
    signal();
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return job.done; });
}

void QtUiDispatcher::post(std::function<void()> fn) {
    if (std::this_thread::get_id() == ui_thread_) {
        fn();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back(new Job{nullptr, false, std::move(fn)});
    }
    signal();
}

void QtUiDispatcher::wake() { signal(); }

void QtUiDispatcher::drain() {
    if (fd_ >= 0) {
        // Reading resets the counter before the queue is emptied, so a job added later raises a
        // new wake-up.
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
    }
    for (;;) {
        Job* job = nullptr;
        {
            // The lock covers only the pop, so other threads can queue work while a job runs.
            std::lock_guard lock(mutex_);
            if (queue_.empty()) break;
            job = queue_.front();
            queue_.pop_front();
        }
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
    if (on_wake) on_wake();
}

}  // namespace stavora
