/*
 * Records break reminders in SQLite and counts them by date. Every call opens its own connection,
 * so only the database path lives on between calls, and the id returned by offered() is what leads
 * ended() to its row. Both writers create the table first; between() only reads.
 */
#include "core/store/break_log.h"

#include "core/store/store_db.h"

namespace stavora::store {
namespace {

// offered() inserts the time alone, so these defaults make a new row count as not taken until
// ended() updates it.
constexpr const char* kCreateBreaks =
    "CREATE TABLE IF NOT EXISTS break_reminder("
    "id INTEGER PRIMARY KEY, offered_at TEXT NOT NULL, "
    "shown_seconds REAL NOT NULL DEFAULT 0, taken INTEGER NOT NULL DEFAULT 0)";

}  // namespace

Result<long long> BreakLog::offered(const std::string& offered_at) const {
    Db db(database_, true);
    if (!db.status()) return failed<long long>(db.status());
    if (Status s = db.exec(kCreateBreaks, "cannot create break_reminder"); !s)
        return failed<long long>(s);
    Stmt s(db, "INSERT INTO break_reminder(offered_at) VALUES (?)");
    // An INSERT yields no row, so row() only runs it and done() tells whether it completed.
    if (!s || (s.bind(1, offered_at).row(), !s.done()))
        return failed<long long>(db.fail("cannot record the break reminder"));
    Result<long long> r;
    r.value = db.last_insert_id();
    return r;
}

Status BreakLog::ended(long long id, double shown_seconds, bool taken) const {
    Db db(database_, true);
    if (!db.status()) return db.status();
    if (Status s = db.exec(kCreateBreaks, "cannot create break_reminder"); !s) return s;
    Stmt s(db, "UPDATE break_reminder SET shown_seconds = ?, taken = ? WHERE id = ?");
    if (!s || (s.bind(1, shown_seconds).bind(2, taken ? 1LL : 0LL).bind(3, id).row(), !s.done()))
        return db.fail("cannot record the end of the break reminder");
    return {};
}

Result<BreakCounts> BreakLog::between(const std::string& first, const std::string& last) const {
    Result<BreakCounts> r;
    const TableReader table(database_, "break_reminder");
    if (!table.status()) return failed<BreakCounts>(table.status());
    if (table.empty()) return r;
    const Db& db = table.db();
    // Dates as a text range: every time of the last day sorts below its date and a '~'.
    Stmt s(db,
           "SELECT count(*), coalesce(sum(taken), 0) FROM break_reminder "
           "WHERE offered_at >= ? AND offered_at < ?");
    // An aggregate gives one row even when nothing matches, so no row here means an error;
    // coalesce turns the NULL sum over no reminders into 0.
    if (!s || !s.bind(1, first).bind(2, last + "~").row())
        return failed<BreakCounts>(db.fail("cannot count the break reminders"));
    r.value = {s.int64(0), s.int64(1)};
    return r;
}

}  // namespace stavora::store
