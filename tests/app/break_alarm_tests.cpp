/*
 * Runs BreakAlarm on a simulated clock and scheduler, so hours pass without waiting. Tests move
 * time through Alarm::advance(), which also counts the dialogs that open, and then check the
 * hourly schedule, the timed close, stopping and restarting, and the rows left in the database.
 * Closed dialogs are deleted through posted events, so tests flush DeferredDelete before relying
 * on a dialog being gone.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QProgressBar>

#include "core/store/break_log.h"
#include "gui/monitor/break_alarm.h"
#include "support/app_fixture.h"
#include "support/capture_stdout.h"

using namespace stavora;

namespace {
constexpr long long kMinute = 60'000;
constexpr long long kHour = 60 * kMinute;

// The alarm is built from master and f.services, so both must be declared before it.
struct Alarm {
    test::AppFixture f;
    QWidget master;
    BreakAlarm alarm{&master, f.services};
    int dialogs_seen = 0;
    // Compared but never dereferenced, since that dialog may already be deleted.
    ProgressDialog* last = nullptr;

    // Advances time, counting the dialogs that open.
    void advance(long long ms) {
        // Steps of a minute let the check below see a dialog that opens and closes again within
        // one long advance. The last step takes the remainder: 179,000 ms runs as 60,000, 60,000
        // and 59,000.
        const long long step = kMinute;
        for (long long t = 0; t < ms; t += step) {
            // The clock moves first, so a callback the scheduler fires finds the time at which it
            // is due.
            f.clock.advance(std::chrono::milliseconds(std::min(step, ms - t)));
            f.scheduler.advance(std::min(step, ms - t));
            if (alarm.dialog() && alarm.dialog() != last) {
                last = alarm.dialog();
                ++dialogs_seen;
            }
        }
    }
};
}  // namespace

TEST(BreakAlarm, FirstDialogAfterAnHourThenHourly) {
    Alarm a;
    test::CaptureStdout out;
    a.alarm.start_timer();
    a.advance(kHour - kMinute);
    EXPECT_EQ(a.dialogs_seen, 0);
    a.advance(kMinute);
    EXPECT_EQ(a.dialogs_seen, 1);
    EXPECT_EQ(out.count_line("Timer triggered!"), 1);
    ASSERT_TRUE(a.alarm.dialog());
    EXPECT_EQ(a.alarm.dialog()->windowTitle(), "Take a Break");
    EXPECT_EQ(a.alarm.dialog()->size(), QSize(300, 100));
    EXPECT_EQ(a.alarm.dialog()->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(a.alarm.dialog()->bar()->maximum(), 0);  // indeterminate
    a.advance(2 * kHour);
    EXPECT_EQ(a.dialogs_seen, 3);
}

TEST(BreakAlarm, DialogClosesByItselfAfterThreeMinutes) {
    Alarm a;
    a.alarm.start_timer();
    a.advance(kHour);
    // A QPointer turns null when the dialog is deleted, so it can still be tested afterwards.
    QPointer<ProgressDialog> d = a.alarm.dialog();
    ASSERT_TRUE(d);
    a.advance(3 * kMinute - 1000);
    QApplication::processEvents();
    EXPECT_TRUE(d && d->isVisible());
    a.advance(1000);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!d || !d->isVisible());
}

TEST(BreakAlarm, UserClosedDialogMakesTheTimedCloseHarmless) {
    Alarm a;
    a.alarm.start_timer();
    a.advance(kHour);
    QPointer<ProgressDialog> d = a.alarm.dialog();
    ASSERT_TRUE(d);
    d->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(d);
    a.advance(3 * kMinute);  // must not touch the deleted dialog
}

TEST(BreakAlarm, SwitchedOffAndOnRestartsTheHour) {
    Alarm a;
    a.alarm.start_timer();
    a.advance(20 * kMinute);
    a.alarm.stop_timer();
    EXPECT_FALSE(a.alarm.timer_flag());
    EXPECT_TRUE(a.alarm.is_startup());
    // Switched on again at minute 20, the alarm is next due at minute 80; the advances below stop
    // at 60 and then 80.
    a.alarm.start_timer();  // from Stopped: a full interval again
    a.advance(40 * kMinute);
    EXPECT_EQ(a.dialogs_seen, 0);  // nothing at the old one-hour mark
    a.advance(20 * kMinute);
    EXPECT_EQ(a.dialogs_seen, 1);
}

TEST(BreakAlarm, OffMeansNoDialogAndStartWhileRunningShowsOneAtOnce) {
    Alarm a;
    a.alarm.start_timer();
    a.alarm.stop_timer();
    a.advance(3 * kHour);
    EXPECT_EQ(a.dialogs_seen, 0);
    // Stopping removes the scheduled entry itself, not just its effect.
    EXPECT_EQ(a.f.scheduler.pending(), 0u);

    a.alarm.start_timer();
    a.advance(10 * kMinute);
    a.alarm.start_timer();  // already running: a dialog now, the next an hour later
    a.advance(0);
    // A zero advance never enters its loop, so what is due now is run here and the dialog counted
    // by hand.
    a.f.scheduler.run_due();
    if (a.alarm.dialog() && a.alarm.dialog() != a.last) {
        a.last = a.alarm.dialog();
        ++a.dialogs_seen;
    }
    EXPECT_EQ(a.dialogs_seen, 1);
    // Only one schedule remains besides the dialog's own close.
    EXPECT_EQ(a.f.scheduler.due_in(a.alarm.pending()), kHour);
    a.advance(kHour - kMinute);
    EXPECT_EQ(a.dialogs_seen, 1);
    a.advance(kMinute);
    EXPECT_EQ(a.dialogs_seen, 2);
}

TEST(BreakAlarm, EachReminderIsKeptTakenOrSkipped) {
    Alarm a;  // the fixture's clock: Sunday 2026-12-20, 12:00
    a.alarm.start_timer();
    a.advance(kHour);
    ASSERT_TRUE(a.alarm.dialog());
    a.advance(3 * kMinute);  // ran its full time
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    a.advance(kHour - 3 * kMinute);
    QPointer<ProgressDialog> d = a.alarm.dialog();
    ASSERT_TRUE(d);
    a.f.clock.advance(std::chrono::seconds(42));
    a.f.scheduler.advance(42'000);
    d->close();  // the window's close control
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    a.advance(3 * kMinute);  // the timed close finds nothing to do and records nothing

    // Three minutes and 42 seconds of this hour are already spent; the remaining 56 min 18 s land
    // exactly on 15:00:00.
    a.advance(kHour - 3 * kMinute - 42'000);
    d = a.alarm.dialog();
    ASSERT_TRUE(d);
    d->reject();  // Escape
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    a.advance(kHour);  // a fourth, still open
    ASSERT_TRUE(a.alarm.dialog());

    const store::BreakLog log(a.f.workdir.path() / store::kDatabaseFile);
    // Four reminders, one taken: the fourth is already recorded though its dialog is still open.
    EXPECT_EQ(log.between("2026-12-20", "2026-12-26").value, (store::BreakCounts{4, 1}));
    sqlite3* db = nullptr;
    // A relative name: the current directory must be the fixture's workdir.
    sqlite3_open("app.db", &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT offered_at, shown_seconds, taken FROM break_reminder ORDER BY id",
                       -1, &st, nullptr);
    std::vector<std::string> rows;
    while (sqlite3_step(st) == SQLITE_ROW)
        rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) +
                       "|" + std::to_string(sqlite3_column_double(st, 1)) + "|" +
                       std::to_string(sqlite3_column_int(st, 2)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Only the dialog that ran its full 180 seconds counts as taken; to_string gives the six
    // decimals.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "2026-12-20 13:00:00|180.000000|1", "2026-12-20 14:00:00|42.000000|0",
                        "2026-12-20 15:00:00|0.000000|0", "2026-12-20 16:00:00|0.000000|0"}));
}
