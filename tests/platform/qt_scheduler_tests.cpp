// The window's timers: single shots in the order they fall due, cancels that hold from
// anywhere, including from another timer's callback, and callbacks that schedule again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <string>

#include "gui/platform/qt_adapters.h"

namespace stavora {
namespace {

// Runs the event loop until `done` or a generous bound; the timers are 0-2 ms.
template <class F>
void run_until(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(QtScheduler, SingleShotsCancelsAndRescheduling) {
    QtScheduler s;
    std::string log;
    const TimerId a = s.after(0, [&] { log += "a"; });
    const TimerId b = s.after(0, [&] { log += "b"; });
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    const TimerId dropped = s.after(0, [&] { log += "X"; });
    s.cancel(dropped);
    s.cancel(dropped);  // twice is harmless
    TimerId later = 0;
    // A callback cancels a timer that is already due and schedules a new one.
    s.after(1, [&] {
        log += "c";
        s.cancel(later);
        s.after(0, [&] {
            log += "d";
            s.after(0, [&] { log += "e"; });
        });
    });
    later = s.after(2, [&] { log += "Y"; });
    run_until([&] { return log.find('e') != std::string::npos; });
    // The cancelled one would have come by now; give it one more turn of the loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(log, "abcde");
}

TEST(QtScheduler, ATimerFiresOnceAndItsIdCancelsNothingAfter) {
    QtScheduler s;
    int fired = 0, other = 0;
    const TimerId id = s.after(0, [&] { ++fired; });
    run_until([&] { return fired > 0; });
    s.cancel(id);  // already run: nothing to cancel, nothing else touched
    s.after(0, [&] { ++other; });
    run_until([&] { return other > 0; });
    QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(other, 1);
}

TEST(QtScheduler, DestroyedWithTimersPendingRunsNone) {
    bool ran = false;
    {
        QtScheduler s;
        s.after(0, [&] { ran = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace stavora
