/*
 * Turns starts, stops, snoozes, the screen lock and the away flag into calls that start or stop
 * the camera run, and keeps the time to leave out of its length. Snoozes and the lock end in
 * apply(), which compares whether a pause should hold with paused_ and starts or stops the run
 * only when the two differ. Being away leaves the run going and only affects the time kept. The
 * start time is set by run_opened(), not by start(), so the wait for a camera is not timed.
 */
#include "core/monitor/monitoring_session.h"

#include <algorithm>

#include "core/platform/console.h"

namespace stavora {

MonitoringSession::MonitoringSession(Scheduler& scheduler, const Clock& clock, Handlers handlers,
                                     Options options)
    : clock_(clock),
      handlers_(std::move(handlers)),
      options_(options),
      snooze_(scheduler, clock,
              Snooze::Handlers{[this](long long) { changed(); }, [this] { apply(); }}) {}

void MonitoringSession::start() {
    if (paused_) {  // a start while paused resumes at once
        resume();
        return;
    }
    wanted_ = true;
    resuming_ = false;
    opened_since_start_ = false;
    away_ = false;
    if (handlers_.start_run) handlers_.start_run(false);
    apply();  // started while the screen is locked: paused at once
}

std::optional<double> MonitoringSession::stop() {
    // end() closes an open pause or away stretch, so the sum is read after it. Started at 1000 s,
    // paused from 1100 to 1160 and stopped at 1300, this gives 300 - 60 = 240.
    end();
    const double unmonitored = unmonitored_seconds();
    unmonitored_seconds_ = 0;
    // Only a run timed since the last stop has seconds to give.
    if (!start_time_ || !timing_) return std::nullopt;
    timing_ = false;
    return clock_.wall_seconds() - *start_time_ - unmonitored;
}

void MonitoringSession::end() {
    // Cleared first: an apply() from here on finds nothing to hold and does not call start_run.
    wanted_ = false;
    snooze_.cancel();
    paused_ = false;
    resuming_ = false;
    away_ = false;
    note_unmonitored();
    if (handlers_.ended) handlers_.ended();
    changed();
}

bool MonitoringSession::snooze(SnoozeChoice choice) {
    if (!wanted_) return false;
    const auto end = snooze_end(choice, clock_, options_.snooze_tomorrow_hour);
    snooze_.pause_until(end);
    console::line("Monitoring paused until " + Clock::format_local(end, "%Y-%m-%d %H:%M:%S"));
    apply();
    return true;
}

void MonitoringSession::resume() {
    // Only the snooze is lifted: a screen lock that pauses keeps the run held.
    snooze_.cancel();
    apply();
}

void MonitoringSession::set_screen_locked(bool locked) {
    if (locked == screen_locked_) return;
    // Kept even while not monitoring, since start() relies on it through apply().
    screen_locked_ = locked;
    if (wanted_ && options_.pause_on_screen_lock)
        console::line(locked ? "Screen locked: monitoring paused" : "Screen unlocked");
    apply();
}

bool MonitoringSession::run_opened() {
    if (resuming_) {  // the run goes on: its start time stays
        resuming_ = false;
        return false;
    }
    opened_since_start_ = true;
    start_time_ = clock_.wall_seconds();
    timing_ = true;
    unmonitored_seconds_ = 0;
    unmonitored_since_.reset();
    return true;
}

void MonitoringSession::set_away(bool away) {
    if (away == away_) return;
    away_ = away;
    console::line(away_ ? "No one in view: counting paused" : "Someone is back: counting again");
    note_unmonitored();
    changed();
}

SessionState MonitoringSession::state() const {
    if (!wanted_) return SessionState::Off;
    if (paused_) return snooze_.active() ? SessionState::Snoozed : SessionState::Locked;
    return away_ ? SessionState::Away : SessionState::Running;
}

double MonitoringSession::unmonitored_seconds() const {
    double s = unmonitored_seconds_;
    if (unmonitored_since_) s += clock_.wall_seconds() - *unmonitored_since_;
    return s;
}

double MonitoringSession::monitored_seconds() const {
    if (!start_time_) return 0;
    // The wall clock can be set back, hence the floor at zero.
    return std::max(0.0, clock_.wall_seconds() - *start_time_ - unmonitored_seconds());
}

void MonitoringSession::apply() {
    const bool hold =
        wanted_ && (snooze_.active() || (screen_locked_ && options_.pause_on_screen_lock));
    if (hold && !paused_) {
        paused_ = true;
        // paused_ is already set, so the open stretch is not split: away at 100 s, snoozed at 130
        // and resumed at 190 counts once, as 90 s.
        away_ = false;  // the time away goes on as paused time
        if (handlers_.stop_run) handlers_.stop_run();
        note_unmonitored();
    } else if (!hold && paused_) {
        paused_ = false;
        note_unmonitored();
        if (wanted_) {
            console::line("Monitoring resumed");
            // A start paused before its camera opened has no start time yet.
            resuming_ = opened_since_start_;
            if (handlers_.start_run) handlers_.start_run(true);
        }
    }
    changed();
}

// Call after changing paused_ or away_. Repeated calls in the same state change nothing, so
// overlapping reasons are not counted twice.
void MonitoringSession::note_unmonitored() {
    const bool now_unmonitored = paused_ || away_;
    const double now = clock_.wall_seconds();
    if (now_unmonitored && !unmonitored_since_) unmonitored_since_ = now;
    if (!now_unmonitored && unmonitored_since_) {
        unmonitored_seconds_ += now - *unmonitored_since_;
        unmonitored_since_.reset();
    }
}

void MonitoringSession::changed() {
    if (handlers_.changed) handlers_.changed();
}

}  // namespace stavora
