/*
 * Checks which thread account calls run on and in what order their results arrive. Work given to
 * start() runs on another thread, its second function lands on the window's thread, and
 * on_window() lets running work borrow that thread. The test's own thread plays the window, so
 * nothing lands until it enters run_pending().
 */
#include "core/account/account_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/monitor/ui_dispatcher.h"

using namespace stavora;

namespace {

struct Calls {
    QueuedDispatcher window;  // this thread stands for the window's
    // Declared after the dispatcher it refers to, so it is destroyed before it.
    WorkerAccountCalls calls{window};
    std::thread::id window_thread = std::this_thread::get_id();
};

}  // namespace

TEST(WorkerAccountCalls, CallsRunAwayFromTheWindowInOrderAndLandOnIt) {
    Calls c;
    std::vector<std::string> called;  // written by the calls' thread only
    std::vector<std::string> landed;  // by the window's only
    std::atomic<int> calls_done{0};
    std::atomic<bool> call_on_window{false};
    bool land_off_window = false;
    bool landed_before_its_call = false;
    const std::vector<std::string> names = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i)
        c.calls.start(
            [&, i] {
                if (std::this_thread::get_id() == c.window_thread) call_on_window = true;
                called.push_back(names[i]);
                ++calls_done;
            },
            [&, i] {
                if (std::this_thread::get_id() != c.window_thread) land_off_window = true;
                // When landing i runs, calls 0 to i must be done, so the counter is at least i +
                // 1: the third landing (i = 2) needs 3.
                if (calls_done <= i) landed_before_its_call = true;
                landed.push_back(names[i]);
            });
    c.calls.run_pending();
    EXPECT_FALSE(call_on_window);
    EXPECT_FALSE(land_off_window);
    EXPECT_FALSE(landed_before_its_call);
    EXPECT_EQ(called, names);
    EXPECT_EQ(landed, names);
}

TEST(WorkerAccountCalls, ABoxACallShowsRunsOnTheWindowWhileTheCallWaitsForIt) {
    Calls c;
    std::vector<std::string> seen;
    c.calls.start(
        [&] {
            c.calls.on_window([&] {
                EXPECT_EQ(std::this_thread::get_id(), c.window_thread);
                seen.push_back("box");
            });
            // Coming second in the list shows that on_window() returned only after the box had
            // run.
            seen.push_back("after the box");
        },
        [&] { seen.push_back("land"); });
    c.calls.run_pending();
    EXPECT_EQ(seen, (std::vector<std::string>{"box", "after the box", "land"}));
    // From the window's own thread it runs at once.
    bool ran = false;
    c.calls.on_window([&] { ran = true; });
    EXPECT_TRUE(ran);
}
