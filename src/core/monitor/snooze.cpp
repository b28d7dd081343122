/*
 * Turns a chosen pause length into a wall-clock end time, and runs the pause on a one-shot timer
 * that is armed again after each check. pause_until stores the end and starts the timer; a check
 * then either ends the pause or arms the next check and reports the time left. A timer id of 0
 * means that no check is pending.
 */
#include "core/monitor/snooze.h"

#include <cstdio>
#include <ctime>

namespace stavora {

std::string snooze_label(SnoozeChoice choice) {
    switch (choice) {
        case SnoozeChoice::Minutes15:
            return "Pause 15 min";
        case SnoozeChoice::Minutes30:
            return "Pause 30 min";
        case SnoozeChoice::Hour1:
            return "Pause 1 h";
        case SnoozeChoice::UntilTomorrow:
            break;
    }
    return "Pause until tomorrow";
}

std::chrono::system_clock::time_point snooze_end(SnoozeChoice choice, const Clock& clock,
                                                 int tomorrow_hour) {
    using namespace std::chrono;
    const auto now = clock.now();
    switch (choice) {
        case SnoozeChoice::Minutes15:
            return now + minutes(15);
        case SnoozeChoice::Minutes30:
            return now + minutes(30);
        case SnoozeChoice::Hour1:
            return now + hours(1);
        case SnoozeChoice::UntilTomorrow:
            break;
    }
    // Tomorrow's date at the hour, through mktime so that a change of daylight saving time
    // in between is taken into account.
    const std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // May run past the end of the month; mktime carries it over, so 32 January becomes 1 February.
    local.tm_mday += 1;
    local.tm_hour = tomorrow_hour;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&local));
}

std::string format_time_left(long long s) {
    if (s < 0) s = 0;
    char buf[32];
    // 3599 gives "59:59" and 3600 gives "1:00:00".
    if (s < 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

Snooze::Snooze(Scheduler& scheduler, const Clock& clock, Handlers handlers)
    : scheduler_(scheduler), clock_(clock), handlers_(std::move(handlers)) {}

Snooze::~Snooze() {
    if (timer_) scheduler_.cancel(timer_);
}

void Snooze::pause_until(std::chrono::system_clock::time_point end) {
    end_ = end;
    active_ = true;
    // A check already pending reads the new end when it fires; a second timer would double the
    // ticks.
    if (!timer_) arm();
}

void Snooze::cancel() {
    active_ = false;
    if (timer_) scheduler_.cancel(timer_);
    timer_ = 0;
}

long long Snooze::seconds_left() const {
    if (!active_) return 0;
    const auto left = end_ - clock_.now();
    if (left <= std::chrono::system_clock::duration::zero()) return 0;
    return std::chrono::ceil<std::chrono::seconds>(left).count();
}

void Snooze::arm() {
    timer_ = scheduler_.after(kCheckMs, [this] {
        // The timer has fired, so its id is cleared before check() or a handler decides whether to
        // arm another.
        timer_ = 0;
        check();
    });
}

void Snooze::check() {
    if (!active_) return;
    if (clock_.now() >= end_) {
        // Cleared before the handler runs, so `ended` may start a new pause without it being
        // undone here.
        active_ = false;
        if (handlers_.ended) handlers_.ended();
        return;
    }
    // Armed before the tick, so a handler that calls cancel() also stops this next check.
    arm();
    if (handlers_.tick) handlers_.tick(seconds_left());
}

}  // namespace stavora
