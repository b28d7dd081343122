#pragma once
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/monitor/ui_dispatcher.h"

class QSocketNotifier;

namespace stavora {

// The window thread's side: a queue under a std::mutex and an eventfd that wakes the
// window's event loop. Nothing of Qt is created or touched on the worker, and the
// hand-over goes through std::mutex, condition_variable and the descriptor, so
// ThreadSanitizer sees every hand-over (it does not see Qt's own futex-based locks, which
// a queued or blocking-queued invokeMethod would rely on).
class QtUiDispatcher : public UiDispatcher {
  public:
    QtUiDispatcher();
    ~QtUiDispatcher() override;
    QtUiDispatcher(const QtUiDispatcher&) = delete;
    QtUiDispatcher& operator=(const QtUiDispatcher&) = delete;

    void run(const std::function<void()>& fn) override;
    void post(std::function<void()> fn) override;
    // Wakes the window's thread to run `on_wake` (e.g. a worker telling that it ended).
    void wake();
    // Runs what is queued, then `on_wake` (window thread).
    void drain() override;
    std::function<void()> on_wake;

  private:
    struct Job {
        const std::function<void()>* fn;  // a waiting sender's; null: `owned`, nobody waits
        bool done = false;
        std::function<void()> owned;
    };
    void signal();

    std::thread::id ui_thread_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job*> queue_;
    bool closed_ = false;
};

}  // namespace stavora
