/*
 * Lets a worker run a function on the window's thread and block until it is done. run() queues a
 * Job living on the worker's own stack and posts a wake-up; drain() takes jobs in order.
 */
#include "monitor/monitoring_dispatch.h"

#include <QMetaObject>

namespace stavora {

// Must be built on the window's thread, whose id is kept here.
QtUiDispatcher::QtUiDispatcher(QObject* target)
    : target_(target), ui_thread_(std::this_thread::get_id()) {}

QtUiDispatcher::~QtUiDispatcher() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (Job* j : queue_) j->done = true;  // a waiting worker is released, its work dropped
    queue_.clear();
    cv_.notify_all();
}

void QtUiDispatcher::run(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == ui_thread_) {
        fn();
        return;
    }
    Job job{&fn};
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back(&job);
    }
    QMetaObject::invokeMethod(target_, [this] { drain(); }, Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return job.done; });
}

void QtUiDispatcher::drain() {
    for (;;) {
        Job* job = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            job = queue_.front();
            queue_.pop_front();
        }
        (*job->fn)();
        std::lock_guard lock(mutex_);
        // Once the lock is released the waiting run() may return and its Job is gone.
        job->done = true;
        cv_.notify_all();
    }
}

}  // namespace stavora
