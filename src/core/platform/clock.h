#pragma once
#include <chrono>
#include <string>

namespace stavora {

// The present time. Local dates and times are taken with the process's time zone.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;

    // Seconds since the epoch, with fraction (the monitoring run's wall clock).
    double wall_seconds() const;
    // Local date as "%Y-%m-%d".
    std::string local_date() const;
    // Local date and time as "%Y-%m-%d %H:%M:%S".
    std::string local_datetime() const;
    // The local date `days` days before today, as "%Y-%m-%d" (calendar days).
    std::string local_date_days_before(int days) const;
    // Formats a time point in local time with a strftime format.
    static std::string format_local(std::chrono::system_clock::time_point t, const char* fmt);
};

class SystemClock : public Clock {
  public:
    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::now();
    }
};

}  // namespace stavora
