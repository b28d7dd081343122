// The monitoring session without a window: pauses, the screen lock, nobody in view and the
// monitored time, on manual time.
#include "core/monitor/monitoring_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_recorder.h"
#include "testing/manual_scheduler.h"
#include "testing/settable_clock.h"

using namespace stavora;
using std::chrono::seconds;

namespace {

// A session whose owner writes down what it is asked to do; time moves on the clock and the
// scheduler together, a second at a time as the pause's check sees it.
struct Session {
    explicit Session(MonitoringSession::Options options = {})
        : session(scheduler, clock, handlers(), options) {}

    MonitoringSession::Handlers handlers() {
        MonitoringSession::Handlers h;
        h.start_run = [this](bool resuming) { asked.push_back(resuming ? "resume" : "start"); };
        h.stop_run = [this] { asked.push_back("stop"); };
        h.ended = [this] { asked.push_back("ended"); };
        h.changed = [this] { ++changes; };
        return h;
    }
    void pass(int secs) {
        for (int i = 0; i < secs; ++i) {
            clock.advance(seconds(1));
            scheduler.advance(1000);
        }
    }
    // A start whose camera opens at once.
    void start_and_open() {
        session.start();
        EXPECT_TRUE(session.run_opened());
    }
    std::vector<std::string> take_asked() { return std::exchange(asked, {}); }

    ManualScheduler scheduler;
    SettableClock clock;
    std::vector<std::string> asked;
    int changes = 0;
    MonitoringSession session;
};

using Asked = std::vector<std::string>;

TEST(MonitoringSession, AStartAsksForARunAndItsOpenStartsTheTime) {
    Session s;
    EXPECT_EQ(s.session.state(), SessionState::Off);
    EXPECT_FALSE(s.session.snooze(SnoozeChoice::Minutes15));  // nothing to pause
    s.session.start();
    EXPECT_EQ(s.take_asked(), Asked{"start"});
    EXPECT_EQ(s.session.state(), SessionState::Running);
    EXPECT_FALSE(s.session.timing());  // the camera has not opened yet
    s.pass(3);
    EXPECT_TRUE(s.session.run_opened());
    EXPECT_TRUE(s.session.timing());
    s.pass(40);
    EXPECT_DOUBLE_EQ(s.session.monitored_seconds(), 40);
    EXPECT_EQ(s.session.stop(), std::optional<double>(40));
    EXPECT_EQ(s.take_asked(), Asked{"ended"});
    EXPECT_EQ(s.session.state(), SessionState::Off);
    EXPECT_EQ(s.session.stop(), std::nullopt);  // its seconds were given once
}

TEST(MonitoringSession, APauseEndsByItselfAndTheRunGoesOnWithItsStartTime) {
    test::ConsoleRecorder console;
    Session s;
    s.start_and_open();
    s.pass(10);
    ASSERT_TRUE(s.session.snooze(SnoozeChoice::Minutes15));
    EXPECT_EQ(s.session.state(), SessionState::Snoozed);
    const int changes = s.changes;
    s.pass(15 * 60 - 1);
    EXPECT_EQ(s.session.state(), SessionState::Snoozed);
    EXPECT_GE(s.changes - changes, 15 * 60 - 1);  // the time left is drawn every second
    s.pass(1);
    EXPECT_EQ(s.session.state(), SessionState::Running);
    EXPECT_EQ(s.take_asked(), (Asked{"start", "stop", "resume"}));
    EXPECT_FALSE(s.session.run_opened());  // the resumed run keeps the start time
    s.pass(5);
    EXPECT_EQ(s.session.stop(), std::optional<double>(15));
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].second.rfind("Monitoring paused until ", 0), 0u);
    EXPECT_EQ(lines[1].second, "Monitoring resumed");
}

// However a pause ends early, the run starts again once and the pause is not monitored time.
TEST(MonitoringSession, APauseEndedEarlyResumesOnce) {
    const struct {
        const char* name;
        void (*end)(MonitoringSession&);
    } cases[] = {
        {"resume now", [](MonitoringSession& m) { m.resume(); }},
        {"start while paused", [](MonitoringSession& m) { m.start(); }},
        {"a longer pause, then resume",
         [](MonitoringSession& m) {
             m.snooze(SnoozeChoice::Hour1);
             m.resume();
         }},
    };
    for (const auto& c : cases) {
        Session s;
        s.start_and_open();
        s.pass(20);
        s.session.snooze(SnoozeChoice::Minutes30);
        s.pass(60);
        c.end(s.session);
        EXPECT_EQ(s.session.state(), SessionState::Running) << c.name;
        EXPECT_FALSE(s.session.snoozer().active()) << c.name;
        EXPECT_EQ(s.take_asked(), (Asked{"start", "stop", "resume"})) << c.name;
        s.pass(30 * 60);  // the first pause's end passes unnoticed
        EXPECT_TRUE(s.take_asked().empty()) << c.name;
        EXPECT_DOUBLE_EQ(s.session.unmonitored_seconds(), 60) << c.name;
        EXPECT_EQ(s.session.stop(), std::optional<double>(20 + 30 * 60)) << c.name;
    }
}

TEST(MonitoringSession, TheScreenLockHoldsTheRunUntilUnlockedEvenAfterAPause) {
    Session s;
    s.start_and_open();
    s.session.set_screen_locked(true);
    EXPECT_EQ(s.session.state(), SessionState::Locked);
    EXPECT_EQ(s.take_asked(), (Asked{"start", "stop"}));
    // A pause taken while locked, then ended: the lock still holds.
    ASSERT_TRUE(s.session.snooze(SnoozeChoice::Minutes15));
    EXPECT_EQ(s.session.state(), SessionState::Snoozed);
    s.pass(15 * 60);
    EXPECT_EQ(s.session.state(), SessionState::Locked);
    EXPECT_TRUE(s.take_asked().empty());
    s.session.set_screen_locked(false);
    EXPECT_EQ(s.session.state(), SessionState::Running);
    EXPECT_EQ(s.take_asked(), Asked{"resume"});
    s.pass(7);
    EXPECT_EQ(s.session.stop(), std::optional<double>(7));
}

TEST(MonitoringSession, ALockDuringAPauseKeepsTheRunStoppedAfterThePause) {
    Session s;
    s.start_and_open();
    s.session.snooze(SnoozeChoice::Minutes15);
    s.pass(60);
    s.session.set_screen_locked(true);
    s.session.resume();
    EXPECT_EQ(s.session.state(), SessionState::Locked);
    s.session.set_screen_locked(false);
    EXPECT_EQ(s.take_asked(), (Asked{"start", "stop", "resume"}));
}

TEST(MonitoringSession, AStartWhileLockedWaitsAndItsTimeBeginsAtTheFirstOpen) {
    Session s;
    s.session.set_screen_locked(true);  // nothing to hold yet
    EXPECT_TRUE(s.take_asked().empty());
    s.session.start();
    EXPECT_EQ(s.session.state(), SessionState::Locked);
    EXPECT_EQ(s.take_asked(), (Asked{"start", "stop"}));
    s.pass(30);
    s.session.set_screen_locked(false);
    EXPECT_EQ(s.take_asked(), Asked{"resume"});
    EXPECT_TRUE(s.session.run_opened());  // no camera had opened: the time starts now
    s.pass(9);
    EXPECT_EQ(s.session.stop(), std::optional<double>(9));
}

TEST(MonitoringSession, TheLockIsIgnoredWhenItShouldNotPause) {
    Session s(MonitoringSession::Options{false, 8});
    s.start_and_open();
    s.session.set_screen_locked(true);
    EXPECT_TRUE(s.session.screen_locked());
    EXPECT_EQ(s.session.state(), SessionState::Running);
    EXPECT_EQ(s.take_asked(), Asked{"start"});
}

TEST(MonitoringSession, NobodyInViewIsNotMonitoredTimeAndAPauseTakesItOver) {
    Session s;
    s.start_and_open();
    s.pass(10);
    s.session.set_away(true);
    EXPECT_EQ(s.session.state(), SessionState::Away);
    s.pass(20);
    EXPECT_DOUBLE_EQ(s.session.monitored_seconds(), 10);
    s.session.set_away(false);
    EXPECT_EQ(s.session.state(), SessionState::Running);
    s.pass(5);
    s.session.set_away(true);
    s.pass(4);
    // Away when the pause begins: one stretch, counted once, and not away after it.
    s.session.snooze(SnoozeChoice::Minutes15);
    EXPECT_FALSE(s.session.away());
    s.pass(15 * 60);
    EXPECT_EQ(s.session.state(), SessionState::Running);
    s.pass(6);
    EXPECT_DOUBLE_EQ(s.session.unmonitored_seconds(), 20 + 4 + 15 * 60);
    EXPECT_EQ(s.session.stop(), std::optional<double>(10 + 5 + 6));
}

TEST(MonitoringSession, AStopWhilePausedEndsThePauseAndLeavesItsTimeOut) {
    Session s;
    s.start_and_open();
    s.pass(12);
    s.session.snooze(SnoozeChoice::Minutes15);
    s.pass(100);
    EXPECT_EQ(s.session.stop(), std::optional<double>(12));
    EXPECT_EQ(s.session.state(), SessionState::Off);
    EXPECT_FALSE(s.session.snoozer().active());
    s.pass(15 * 60);  // the pause's end no longer starts anything
    EXPECT_EQ(s.take_asked(), (Asked{"start", "stop", "ended"}));
    // The next run counts from its own start.
    s.start_and_open();
    s.pass(3);
    EXPECT_EQ(s.session.stop(), std::optional<double>(3));
}

TEST(MonitoringSession, AnEndWithoutAStopKeepsTheTimeForTheNextStop) {
    Session s;
    s.start_and_open();
    s.pass(8);
    s.session.set_away(true);
    s.pass(2);
    s.session.end();  // the camera stopped delivering
    EXPECT_EQ(s.session.state(), SessionState::Off);
    EXPECT_TRUE(s.session.timing());
    s.pass(5);
    EXPECT_EQ(s.session.stop(), std::optional<double>(8 + 5));
    EXPECT_FALSE(s.session.timing());
}

}  // namespace
