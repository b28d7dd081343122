#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "core/store/posture_store.h"

namespace stavora::store {

// Every monitoring run, kept in the table monitoring_run of app.db: when it started (local
// "%Y-%m-%d %H:%M:%S"), how many seconds it ran, and the address of the account that ran it
// (the Hours Monitored tile is per account). Made by the first run recorded. A run's row is
// written when it starts and its seconds kept up to date while it goes on.
class RunLog {
  public:
    explicit RunLog(std::filesystem::path database) : database_(std::move(database)) {}

    Status record(const std::string& account, const std::string& started_at, double seconds) const;
    // The row of a run that starts now, with 0 seconds: its id. A kill of the program keeps
    // the row with its last seconds.
    Result<long long> begin(const std::string& account, const std::string& started_at) const;
    // Brings a run's seconds up to date (during the run and at its end).
    Status update(long long id, double seconds) const;
    // All seconds the account has monitored on this installation.
    Result<double> total_seconds(const std::string& account) const;
    // Seconds monitored on each date from `first` to `last` (both "%Y-%m-%d", included), by
    // every account; a run over midnight counts on both days. Dates without runs are absent.
    Result<std::map<std::string, double>> seconds_by_day(const std::string& first,
                                                         const std::string& last) const;

  private:
    std::filesystem::path database_;
};

// The seconds of a run that started at `started_at` ("%Y-%m-%d %H:%M:%S"), split at each
// midnight: date -> seconds.
std::map<std::string, double> split_by_day(const std::string& started_at, double seconds);

}  // namespace stavora::store
