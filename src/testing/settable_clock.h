#pragma once
#include <chrono>

#include "core/platform/clock.h"

namespace stavora {

// A clock that tests set and move.
class SettableClock : public Clock {
  public:
    SettableClock() : now_(std::chrono::system_clock::now()) {}
    explicit SettableClock(std::chrono::system_clock::time_point t) : now_(t) {}
    std::chrono::system_clock::time_point now() const override { return now_; }
    void set(std::chrono::system_clock::time_point t) { now_ = t; }
    // Sets local time from its parts (month 1-12).
    void set_local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);
    void advance(std::chrono::milliseconds d) { now_ += d; }

  private:
    std::chrono::system_clock::time_point now_;
};

}  // namespace stavora
