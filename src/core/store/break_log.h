#pragma once
#include <filesystem>
#include <string>

#include "core/store/posture_store.h"

namespace stavora::store {

// Reminders offered and taken over some days.
struct BreakCounts {
    long long offered = 0;
    long long taken = 0;
    bool operator==(const BreakCounts&) const = default;
};

// Every break reminder, kept in the table break_reminder of app.db: when it was offered
// (local "%Y-%m-%d %H:%M:%S"), how long its dialog stayed open, and whether it ran its full
// time (taken) or was closed early (skipped). The table is made by the first reminder, so a
// store that never offered one has only the posture tables.
class BreakLog {
  public:
    explicit BreakLog(std::filesystem::path database) : database_(std::move(database)) {}

    // A reminder shown now, skipped until ended() says otherwise; its row's id.
    Result<long long> offered(const std::string& offered_at) const;
    // The end of the reminder `id`: the seconds its dialog was open, taken or not.
    Status ended(long long id, double shown_seconds, bool taken) const;
    // Reminders offered on the dates from `first` to `last` ("%Y-%m-%d", both included).
    Result<BreakCounts> between(const std::string& first, const std::string& last) const;

  private:
    std::filesystem::path database_;
};

}  // namespace stavora::store
