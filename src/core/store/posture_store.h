#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/account/user_record.h"
#include "core/platform/clock.h"

struct sqlite3_stmt;

namespace stavora::store {

class Db;

// The names of the store's files in its folder (the working directory of the Paths seam).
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

// The result texts of the classifier that the counter understands.
inline constexpr const char* kGoodPosture = "Good Posture";
inline constexpr const char* kBadPosture = "Bad Posture";
inline constexpr const char* kUnknownPosture = "Unknown Posture";

// The counter that a monitoring run holds: one connection for the whole run, in WAL mode with
// synchronous=NORMAL, so a commit costs microseconds and survives a kill of the process. The
// day is looked up afresh at every tick, so a run over midnight opens the new day's row at its
// first tick after midnight. With `write_every`, the counts of the ticks in between are added
// in memory and written together once that long has passed since the last write, at a day
// change (to the day they were counted on), by write_pending() and by the destructor; a
// kill loses at most that long. Without it, every tick is committed before count() returns.
// count() and write_pending() may be called from different threads.
class DayCounter {
  public:
    explicit DayCounter(std::filesystem::path database, std::chrono::milliseconds write_every = {});
    ~DayCounter();
    DayCounter(const DayCounter&) = delete;
    DayCounter& operator=(const DayCounter&) = delete;

    // True when the connection is open (a failed open is retried by the next count()).
    bool is_open() const { return db_ != nullptr; }
    // One counter step: the day's counts with it (written, or due to be).
    Result<DayRow> count(const std::string& result, const Clock& clock);
    // Writes the counts not written yet.
    Status write_pending();

  private:
    Status open();
    void close();
    Result<DayRow> write_locked();

    std::filesystem::path database_;
    std::unique_ptr<Db> db_;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    std::mutex mutex_;
    const std::chrono::milliseconds write_every_;
    DayRow written_;  // the day's row as the last write left it
    DayRow pending_;  // counted since then, of the day in captured_date
    std::chrono::system_clock::time_point written_at_{};
};

// The user record as one line: ", " and ": " separators, non-ASCII as \u escapes (surrogate
// pairs above U+FFFF), members in their order, `elapsed_time` always with a fraction.
std::string format_user_data(const Json& record);

// The posture store: app.db, captured_frames and .user_data.json in one folder, the working
// directory of the Paths seam. Every operation opens a connection of its own and closes it.
// Errors name the database by its file name, as a user knows it.
class PostureStore {
  public:
    explicit PostureStore(std::filesystem::path database) : database_(std::move(database)) {}
    // app.db in the given folder.
    static PostureStore in(const std::filesystem::path& folder) {
        return PostureStore(folder / kDatabaseFile);
    }
    const std::filesystem::path& database() const { return database_; }
    std::filesystem::path folder() const { return database_.parent_path(); }
    std::filesystem::path frames_folder() const { return folder() / kFramesFolder; }
    std::filesystem::path user_data_file() const { return folder() / kUserDataFile; }

    // Creates app.db when missing and both tables if missing.
    Status create_tables() const;
    // A write that is taken back: fails when app.db (or its folder, for the journal) cannot
    // be written.
    Status check_writable() const;
    // Adds one posture_capture row: kind "Good" or "Bad", the bare file name, the local time.
    Status record_reference_frame(const std::string& kind, const std::string& file_name,
                                  const Clock& clock) const;

    // The first row of the given "%Y-%m-%d" date, or no value when the day has no row.
    Result<std::optional<DayRow>> look_up_day(const std::string& date) const;
    // The row of a given date (the report pages' name for look_up_day).
    Result<std::optional<DayRow>> read_day(const std::string& date) const {
        return look_up_day(date);
    }
    // Inserts the day's row with the text counts "0", "0".
    Status open_day(const std::string& date) const;
    // Writes both counts of the day as integers.
    Status store_day_counts(long long good_count, long long bad_count,
                            const std::string& date) const;
    // The day's first row; when there is none, opens the day and returns 0, 0.
    Result<DayRow> look_up_or_open_day(const std::string& date) const;

    // The rows of the seven latest days that have a row, latest first.
    Result<std::vector<DayRow>> read_recent_days() const;
    // The first row of each date, in the order given, over one connection (no value: no
    // row). No database file, or one without the table, reads as no rows.
    Result<std::vector<std::optional<DayRow>>> read_days(
        const std::vector<std::string>& dates) const;
    // Every row whose date begins with `month_prefix` ("%Y-%m-"), ordered by date.
    Result<std::vector<DayRow>> read_month(const std::string& month_prefix) const;
    // Every stored day, oldest first: the first row of each date (as every reader takes it),
    // counts as integers. No database file reads as no days.
    Result<std::vector<DayRow>> all_days() const;

    // Daily counter step on a connection of its own: today's row is opened when missing; a
    // good or bad result adds 1 to its count. Returns the day's counts after the step.
    Result<DayRow> daily_counter_step(const std::string& result, const Clock& clock) const;

    // Replaces .user_data.json with the record (format_user_data, no trailing newline).
    Status write_elapsed_time_file(const Json& record) const;

  private:
    std::string name() const { return database_.filename().string(); }
    std::filesystem::path database_;
};

}  // namespace stavora::store
