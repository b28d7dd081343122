#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "account/user_record.h"
#include "platform/clock.h"

struct sqlite3;
struct sqlite3_stmt;

namespace stavora::store {

// Everything lives in the working directory, addressed by relative path.
inline constexpr const char* kDatabaseFile = "app.db";
inline constexpr const char* kFramesFolder = "captured_frames";
inline constexpr const char* kUserDataFile = ".user_data.json";

// Outcome of a store operation. On failure `error` says what went wrong; the same text has
// already gone to stderr, so callers only decide what to do next.
struct Status {
    bool ok = true;
    std::string error;
    explicit operator bool() const { return ok; }
};

template <class T>
struct Result : Status {
    T value{};
};

// One row of posture_percent, counts read as integers (text "0" reads 0).
struct DayRow {
    long long good_count = 0;
    long long bad_count = 0;
    std::string captured_date;
    bool operator==(const DayRow&) const = default;
};

// Creates app.db when missing and both tables if missing.
Status create_tables();

// Adds one posture_capture row: kind "Good" or "Bad", the bare file name, the local time now.
Status record_reference_frame(const std::string& kind, const std::string& file_name,
                              const Clock& clock);

// The first row of the given "%Y-%m-%d" date, or no value when the day has no row.
Result<std::optional<DayRow>> look_up_day(const std::string& date);
// Inserts the day's row with the text counts "0", "0".
Status open_day(const std::string& date);
// Writes both counts of the day as integers.
Status store_day_counts(long long good_count, long long bad_count, const std::string& date);
// The day's first row; when there is none, opens the day and returns 0, 0.
Result<DayRow> look_up_or_open_day(const std::string& date);

// The rows of the seven latest days that have a row, latest first.
Result<std::vector<DayRow>> read_recent_days();
// The row of a given date (same as look_up_day, for the report pages).
Result<std::optional<DayRow>> read_day(const std::string& date);
// The first row of each date, in the order given, over one connection (no value: no row).
Result<std::vector<std::optional<DayRow>>> read_days(const std::vector<std::string>& dates);
// Every row whose date begins with `month_prefix` ("%Y-%m-"), ordered by date.
Result<std::vector<DayRow>> read_month(const std::string& month_prefix);

// The result texts of the classifier that the counter understands.
inline constexpr const char* kGoodPosture = "Good Posture";
inline constexpr const char* kBadPosture = "Bad Posture";
inline constexpr const char* kUnknownPosture = "Unknown Posture";

// Daily counter step on a connection of its own: today's row is opened when missing; a good
// or bad result adds 1 to its count. Returns the day's counts after the step.
Result<DayRow> daily_counter_step(const std::string& result, const Clock& clock);

// The counter that a monitoring run holds: one connection for the whole run, in WAL mode with
// synchronous=NORMAL, so each tick's commit costs microseconds and still survives a kill of the
// process. The day is looked up afresh at every tick, so a run over midnight opens the new
// day's row at its first tick after midnight. Use from one thread at a time.
class DayCounter {
  public:
    DayCounter();
    ~DayCounter();
    DayCounter(const DayCounter&) = delete;
    DayCounter& operator=(const DayCounter&) = delete;

    // True when the connection is open (a failed open is retried by the next count()).
    bool is_open() const { return db_ != nullptr; }
    // One counter step, committed before it returns.
    Result<DayRow> count(const std::string& result, const Clock& clock);

  private:
    Status open();
    void close();

    sqlite3* db_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
};

// The user record as one line: ", " and ": " separators, non-ASCII as \u escapes (surrogate
// pairs above U+FFFF), members in their order, `elapsed_time` always with a fraction.
std::string format_user_data(const Json& record);
// Replaces .user_data.json with the record (no trailing newline).
Status write_elapsed_time_file(const Json& record);

// The posture store as an object made with its database file, for code that knows where the
// data lives (the working directory of the Paths seam) instead of relying on the current one.
// Reads only; the free functions above keep serving the existing callers.
class PostureStore {
  public:
    explicit PostureStore(std::filesystem::path database) : database_(std::move(database)) {}
    // app.db in the given working directory.
    static PostureStore in(const std::filesystem::path& working_dir) {
        return PostureStore(working_dir / kDatabaseFile);
    }
    const std::filesystem::path& database() const { return database_; }

    // Every stored day, oldest first: the first row of each date (as every reader takes it),
    // counts as integers. No database file reads as no days.
    Result<std::vector<DayRow>> all_days() const;
    // The first row of each date, in the order given (no value: no row).
    Result<std::vector<std::optional<DayRow>>> days(const std::vector<std::string>& dates) const;

  private:
    std::filesystem::path database_;
};

}  // namespace stavora::store
