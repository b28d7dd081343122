#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "core/platform/clock.h"
#include "core/platform/scheduler.h"

namespace stavora {

enum class SnoozeChoice { Minutes15, Minutes30, Hour1, UntilTomorrow };
inline constexpr SnoozeChoice kSnoozeChoices[] = {SnoozeChoice::Minutes15, SnoozeChoice::Minutes30,
                                                  SnoozeChoice::Hour1, SnoozeChoice::UntilTomorrow};

// "Pause 15 min", "Pause 30 min", "Pause 1 h", "Pause until tomorrow".
std::string snooze_label(SnoozeChoice choice);
// When a pause chosen now ends: the length from now, or tomorrow at `tomorrow_hour` local time.
std::chrono::system_clock::time_point snooze_end(SnoozeChoice choice, const Clock& clock,
                                                 int tomorrow_hour);
// Time left as "M:SS" under an hour, "H:MM:SS" from an hour on (whole seconds, rounded up).
std::string format_time_left(long long seconds);

// A pause that ends by itself. The end is a wall-clock time checked once a second, so a
// machine that slept through the end resumes at its first check after waking.
class Snooze {
  public:
    struct Handlers {
        std::function<void(long long seconds_left)> tick;  // once a second while paused
        std::function<void()> ended;                       // the pause ran out
    };
    Snooze(Scheduler& scheduler, const Clock& clock, Handlers handlers);
    ~Snooze();
    Snooze(const Snooze&) = delete;
    Snooze& operator=(const Snooze&) = delete;

    // Starts a pause, or moves the end of the one going on.
    void pause_until(std::chrono::system_clock::time_point end);
    // Ends the pause without telling `ended`.
    void cancel();
    bool active() const { return active_; }
    std::chrono::system_clock::time_point end() const { return end_; }
    long long seconds_left() const;

    static constexpr int kCheckMs = 1000;

  private:
    void arm();
    void check();

    Scheduler& scheduler_;
    const Clock& clock_;
    Handlers handlers_;
    bool active_ = false;
    std::chrono::system_clock::time_point end_{};
    TimerId timer_ = 0;
};

}  // namespace stavora
