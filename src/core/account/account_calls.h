#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/monitor/ui_dispatcher.h"

namespace stavora {

// Where account calls run: away from the window's thread, so a service that is slow to answer
// leaves the window drawing and answering; each answer is handed back to the window's thread.
class AccountCalls {
  public:
    virtual ~AccountCalls() = default;
    // Runs `call` away from the window's thread, then `land` on it. Calls run one at a time, in
    // the order they were started (they share the client's session).
    virtual void start(std::function<void()> call, std::function<void()> land) = 0;
    // From a call: runs fn on the window's thread and waits for it (a box a call must show).
    virtual void on_window(const std::function<void()>& fn) = 0;
};

// One worker thread; answers handed over through the window's dispatcher.
class WorkerAccountCalls : public AccountCalls {
  public:
    explicit WorkerAccountCalls(UiDispatcher& window);
    // Waits for the call under way; calls not started yet are dropped.
    ~WorkerAccountCalls() override;
    WorkerAccountCalls(const WorkerAccountCalls&) = delete;
    WorkerAccountCalls& operator=(const WorkerAccountCalls&) = delete;

    void start(std::function<void()> call, std::function<void()> land) override;
    void on_window(const std::function<void()>& fn) override;
    // Window thread: returns once every call started so far has run and its answer landed.
    void run_pending();

  private:
    void work();
    void handed_over();

    UiDispatcher& window_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    int unfinished_ = 0;      // started and not landed yet
    unsigned handovers_ = 0;  // work handed to the window's thread so far
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace stavora
