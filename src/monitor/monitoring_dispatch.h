#pragma once
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace stavora {

// Hands work to the window's thread and waits for it: the toolkit and the scheduler
// are touched from that thread only.
class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;
    // Runs fn on the window's thread and returns when it has run. On that thread
    // itself, runs it at once.
    virtual void run(const std::function<void()>& fn) = 0;
};

// The window thread's side: a queue under a std::mutex, woken by a queued call onto
// `target`. The hand-over and its completion go through std::mutex/condition_variable, so
// every write made before a hand-over is visible after it (also to ThreadSanitizer, which
// does not see Qt's own futex-based locks).
class QtUiDispatcher : public UiDispatcher {
public:
    explicit QtUiDispatcher(QObject* target);
    ~QtUiDispatcher() override;
    void run(const std::function<void()>& fn) override;
    // Runs what is queued (window thread). Called by the wake-up; tests may call it too.
    void drain();

private:
    struct Job {
        const std::function<void()>* fn;
        bool done = false;
    };
    QObject* target_;
    std::thread::id ui_thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job*> queue_;
    bool closed_ = false;
};

}  // namespace stavora
