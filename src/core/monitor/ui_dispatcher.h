#pragma once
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
    // Queues fn for the window's thread and returns at once (on that thread, runs it at
    // once): a hand-over that costs the sender no wake-up of its own.
    virtual void post(std::function<void()> fn) = 0;
    // Runs what is queued now (window thread): lets that thread wait for a worker that
    // may itself be waiting for it.
    virtual void drain() = 0;
};

// A dispatcher without an event loop: work handed over waits in a queue until the owner
// thread drains it. For the run's tests and benchmarks, which have no window.
class QueuedDispatcher : public UiDispatcher {
  public:
    QueuedDispatcher() : owner_(std::this_thread::get_id()) {}
    ~QueuedDispatcher() override { close(); }

    void run(const std::function<void()>& fn) override;
    void post(std::function<void()> fn) override;
    void drain() override { run_queued(); }
    // Runs everything queued now; the number run (owner thread).
    int run_queued();
    // Later hand-overs are dropped and waiting workers released.
    void close();

  private:
    struct Job {
        const std::function<void()>* fn;  // a waiting sender's; null: `owned`, nobody waits
        bool done = false;
        std::function<void()> owned;
    };
    std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job*> queue_;
    bool closed_ = false;
};

}  // namespace stavora
