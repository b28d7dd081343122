/*
 * Keeps monitoring runs in a table of the app's SQLite database and adds up their seconds by
 * account or by date. A finished run is stored whole with record(); a run in progress gets its id
 * from begin(), and update() then overwrites its seconds. Each method opens a connection of its
 * own, so the table is the only state between calls. The two totals read a missing file or table
 * as no runs, and seconds_by_day() passes each row through split_by_day() before summing.
 */
#include "core/store/run_log.h"

#include <chrono>
#include <cstdio>

#include "core/store/store_db.h"

namespace stavora::store {
namespace {

constexpr const char* kCreateRuns =
    "CREATE TABLE IF NOT EXISTS monitoring_run("
    "id INTEGER PRIMARY KEY, started_at TEXT NOT NULL, seconds REAL NOT NULL, "
    "account TEXT NOT NULL DEFAULT '')";

// Goes through sys_days so that adding a day carries over month and year ends: 2024-02-28 gives
// 2024-02-29, then 2024-03-01. The zero padding keeps the dates comparable as text.
std::string next_date(const std::string& date) {
    using namespace std::chrono;
    int y = 0;
    unsigned m = 0, d = 0;
    std::sscanf(date.c_str(), "%d-%u-%u", &y, &m, &d);
    const year_month_day next{sys_days{year{y} / month{m} / day{d}} + days{1}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(next.year()), unsigned(next.month()),
                  unsigned(next.day()));
    return buf;
}

}  // namespace

std::map<std::string, double> split_by_day(const std::string& started_at, double seconds) {
    std::map<std::string, double> out;
    int h = 0, mi = 0, s = 0;
    if (started_at.size() < 19 || seconds <= 0 ||
        std::sscanf(started_at.c_str() + 11, "%d:%d:%d", &h, &mi, &s) != 3)
        return out;
    std::string date = started_at.substr(0, 10);
    // A run of 1200 seconds from 2024-03-09 23:50:00 finds 86400 - 85800 = 600 left of its day, so
    // 600 go to the 9th and the other 600 to the 10th.
    double left_of_day = 86400.0 - (h * 3600 + mi * 60 + s);
    // A day at most a few runs long; the bound keeps a corrupt length from looping for long.
    for (int guard = 0; seconds > 0 && guard < 3660; ++guard) {
        const double here = std::min(seconds, left_of_day);
        out[date] += here;
        seconds -= here;
        date = next_date(date);
        left_of_day = 86400.0;
    }
    return out;
}

Status RunLog::record(const std::string& account, const std::string& started_at,
                      double seconds) const {
    Db db(database_, true);
    if (!db.status()) return db.status();
    if (Status s = db.exec(kCreateRuns, "cannot create monitoring_run"); !s) return s;
    Stmt s(db, "INSERT INTO monitoring_run(started_at, seconds, account) VALUES (?, ?, ?)");
    // An INSERT yields no row, so row() is false on success too; done() is what tells success from
    // an error.
    if (!s || (s.bind(1, started_at).bind(2, seconds).bind(3, account).row(), !s.done()))
        return db.fail("cannot record the monitoring run");
    return {};
}

Result<long long> RunLog::begin(const std::string& account, const std::string& started_at) const {
    Db db(database_, true);
    if (!db.status()) return failed<long long>(db.status());
    if (Status s = db.exec(kCreateRuns, "cannot create monitoring_run"); !s)
        return failed<long long>(s);
    Stmt s(db, "INSERT INTO monitoring_run(started_at, seconds, account) VALUES (?, 0, ?)");
    if (!s || (s.bind(1, started_at).bind(2, account).row(), !s.done()))
        return failed<long long>(db.fail("cannot record the monitoring run"));
    Result<long long> r;
    r.value = db.last_insert_id();
    return r;
}

Status RunLog::update(long long id, double seconds) const {
    Db db(database_, false);
    if (!db.status()) return db.status();
    // An id that matches no row still lets the statement finish, so the result is ok and nothing
    // changes.
    Stmt s(db, "UPDATE monitoring_run SET seconds = ? WHERE id = ?");
    if (!s || (s.bind(1, seconds).bind(2, id).row(), !s.done()))
        return db.fail("cannot record the monitoring run");
    return {};
}

Result<double> RunLog::total_seconds(const std::string& account) const {
    Result<double> r;
    const TableReader table(database_, "monitoring_run");
    if (!table.status()) return failed<double>(table.status());
    if (table.empty()) return r;
    const Db& db = table.db();
    // sum() over no rows is NULL, which coalesce turns into 0. The query therefore gives one row
    // even for an unknown account, and a missing row means an error.
    Stmt s(db, "SELECT coalesce(sum(seconds), 0) FROM monitoring_run WHERE account = ?");
    if (!s || !s.bind(1, account).row())
        return failed<double>(db.fail("cannot add up the monitoring runs"));
    r.value = s.real(0);
    return r;
}

Result<std::map<std::string, double>> RunLog::seconds_by_day(const std::string& first,
                                                             const std::string& last) const {
    using Days = std::map<std::string, double>;
    Result<Days> r;
    const TableReader table(database_, "monitoring_run");
    if (!table.status()) return failed<Days>(table.status());
    if (table.empty()) return r;
    const Db& db = table.db();
    // Runs that began up to a week before `first` may still reach into it.
    Stmt s(db,
           "SELECT started_at, seconds FROM monitoring_run "
           "WHERE started_at >= date(?, '-7 days') AND started_at < ?");
    if (!s) return failed<Days>(db.fail("cannot read the monitoring runs"));
    // '~' sorts after the space in a time stamp, so with `last` 2024-05-10 a run begun at
    // 2024-05-10 23:59:59 is still below the bound.
    s.bind(1, first).bind(2, last + "~");
    while (s.row())
        for (const auto& [date, secs] : split_by_day(s.text(0), s.real(1)))
            if (date >= first && date <= last) r.value[date] += secs;
    // row() turns false on an error as well as at the end; without this check a broken read would
    // pass for a shorter list.
    if (!s.done()) return failed<Days>(db.fail("cannot read the monitoring runs"));
    return r;
}

}  // namespace stavora::store
