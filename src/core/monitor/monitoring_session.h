#pragma once
#include <functional>
#include <optional>

#include "core/monitor/snooze.h"
#include "core/platform/clock.h"
#include "core/platform/scheduler.h"

namespace stavora {

// What a monitor shows of its session.
enum class SessionState {
    Off,      // not monitoring
    Running,  // the camera run goes on and counts
    Away,     // the run goes on, nobody in view: nothing is counted
    Snoozed,  // a pause that ends by itself holds the run
    Locked,   // the screen lock holds the run
};

// The life of monitoring from a start to a stop: pauses that end by themselves, the screen
// lock, nobody in view, resuming, and the run's monitored time without its time paused or
// away. It does not own the camera run: it tells its owner when to start and stop it.
//
// A pause stops the camera run (the camera is released) and its end starts a new one, which
// goes on with the same start time. All calls and handlers are on the window's thread.
class MonitoringSession {
  public:
    struct Handlers {
        // Start the camera run: a fresh one after start(), or again after a pause.
        std::function<void(bool resuming)> start_run;
        // A pause began: stop the camera run.
        std::function<void()> stop_run;
        // Monitoring ended (a stop, or the run's own end): nothing of it is shown any more.
        std::function<void()> ended;
        // The state or a pause's time left changed.
        std::function<void()> changed;
    };
    struct Options {
        bool pause_on_screen_lock = true;
        int snooze_tomorrow_hour = 8;  // local hour "until tomorrow" ends at
    };

    MonitoringSession(Scheduler& scheduler, const Clock& clock, Handlers handlers, Options options);
    MonitoringSession(const MonitoringSession&) = delete;
    MonitoringSession& operator=(const MonitoringSession&) = delete;

    // The user's start; a start while paused resumes at once instead.
    void start();
    // Ends monitoring, paused or not. The seconds monitored since the run's camera first
    // opened, when a run has been timed since the last stop.
    std::optional<double> stop();
    // Monitoring ends without a stop (the camera run ended or was taken away); the run's
    // time stays for the next stop.
    void end();
    // Pauses until the choice's end; false while not monitoring.
    bool snooze(SnoozeChoice choice);
    // Ends a pause now.
    void resume();
    void set_screen_locked(bool locked);
    // The camera run opened. True when this starts the run's time (not a resumed run).
    bool run_opened();
    // Nobody in view (or someone back), as the run's frames say.
    void set_away(bool away);

    SessionState state() const;
    // Started and not ended since, paused or not.
    bool monitoring() const { return wanted_; }
    bool paused() const { return paused_; }
    bool away() const { return away_; }
    bool screen_locked() const { return screen_locked_; }
    // A run's time is kept: its camera opened and no stop has taken its seconds since.
    bool timing() const { return timing_; }
    std::optional<double> start_time() const { return start_time_; }
    const Snooze& snoozer() const { return snooze_; }
    // The timed run's seconds until now, without its time paused or away.
    double monitored_seconds() const;
    // Seconds paused or away since the run's time started.
    double unmonitored_seconds() const;

  private:
    // Stops the camera run while a pause holds, starts it again when none does.
    void apply();
    void note_unmonitored();
    void changed();

    const Clock& clock_;
    Handlers handlers_;
    Options options_;
    Snooze snooze_;
    bool wanted_ = false;
    bool paused_ = false;              // the camera run is stopped for a snooze or the lock
    bool resuming_ = false;            // the next open resumes: the start time stays
    bool opened_since_start_ = false;  // the user's start has its start time
    bool screen_locked_ = false;
    bool away_ = false;
    bool timing_ = false;
    std::optional<double> start_time_;
    std::optional<double> unmonitored_since_;  // paused or away since
    double unmonitored_seconds_ = 0;           // closed stretches of this run
};

}  // namespace stavora
