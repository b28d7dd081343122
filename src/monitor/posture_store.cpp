/*
 * Keeps posture data in SQLite, with a log of reference frames and good and bad counts per day,
 * and writes a JSON record file. The free database functions open a connection for each call and
 * close it on return, while DayCounter keeps one connection and its prepared statements between
 * calls. Both ways of counting end in counter_step, so a tick has the same effect either way. The
 * PostureStore reads treat a missing file or table as no data instead of an error. Failures travel
 * up as Status or Result values.
 */
#include "monitor/posture_store.h"

#include <sqlite3.h>

#include "monitor/store_db.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace stavora::store {
namespace {

// How long a statement waits for another connection's lock before SQLite gives up with
// SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 2000;

constexpr const char* kCreateCapture =
    "CREATE TABLE IF NOT EXISTS posture_capture(captured_type, captured_file, captured_date)";
// The columns have no declared type, so SQLite keeps each value as it was bound: a new day holds
// the text "0" until update_day writes integers. Nothing makes captured_date unique, so a date can
// have several rows.
constexpr const char* kCreatePercent =
    "CREATE TABLE IF NOT EXISTS posture_percent(good_count, bad_count, captured_date)";
// Each counter step and every report read looks days up by date: without an index each one
// scans the whole table, and a long-used database makes every tick slower. Added to an
// existing file as it stands; rows are not touched.
constexpr const char* kIndexPercent =
    "CREATE INDEX IF NOT EXISTS posture_percent_by_date ON posture_percent(captured_date)";
constexpr const char* kInsertCapture =
    "INSERT INTO posture_capture (captured_type, captured_file, captured_date) VALUES (?, ?, ?)";
// SELECT * relies on the column order of the CREATE TABLE: read_row takes column 0 as good, 1 as
// bad and 2 as the date.
constexpr const char* kSelectDay = "SELECT * FROM posture_percent WHERE captured_date = ?";
constexpr const char* kInsertDay =
    "INSERT INTO posture_percent(good_count, bad_count, captured_date) VALUES (?, ?, ?)";
constexpr const char* kUpdateDay =
    "UPDATE posture_percent SET good_count = ?, bad_count = ? WHERE captured_date = ?";
// Seven stored rows, newest first, not seven calendar days: a day without a row is passed over.
// Dates sort as text, which matches time order for year-month-day.
constexpr const char* kRecentDays =
    "select * from posture_percent order by captured_date desc limit 7;";
// A prefix as a range of texts, so the date index serves it: the dates that begin with ?1 are
// those from ?1 up to ?1 with its last character raised by one. No LIKE, so '%' or '_' in
// the argument match only themselves.
constexpr const char* kMonthRows =
    "SELECT * FROM posture_percent WHERE captured_date >= ?1 AND captured_date < ?2 "
    "ORDER BY captured_date";

// Call it right after the failing operation: the next SQLite call on db may replace the message it
// reads.
Status failure(const std::string& what, sqlite3* db) {
    std::string msg = std::string(kDatabaseFile) + ": " + what;
    if (db) msg += ": " + std::string(sqlite3_errmsg(db));
    std::cerr << "Posture store error: " << msg << std::endl;
    return Status{false, msg};
}

// Carries an error over into a Result of another type. A failed Result can be passed as well, as
// counter_step does with its lookup.
template <class T>
Result<T> fail_as(const Status& s) {
    Result<T> r;
    r.ok = false;
    r.error = s.error;
    return r;
}

template <class T>
Result<T> success(T value) {
    Result<T> r;
    r.value = std::move(value);
    return r;
}

// Owns one prepared statement. Declare it after its Connection: locals are destroyed in reverse
// order, so the statement is finalized first. sqlite3_close refuses to close a connection that
// still has statements.
class Statement {
  public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }
    // Meant for one call per object, as a second would overwrite stmt_ without finalizing the
    // first statement.
    bool prepare(sqlite3* db, const char* sql) {
        return sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK;
    }
    sqlite3_stmt* get() const { return stmt_; }
    sqlite3_stmt** out() { return &stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A connection for one operation, closed when it goes out of scope.
class Connection {
  public:
    Connection() {
        if (sqlite3_open_v2(kDatabaseFile, &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            // The message belongs to the handle, so it is read before the close. With db_ back at
            // null the destructor's close does nothing.
            status_ = failure("cannot open the database", db_);
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    }
    ~Connection() { sqlite3_close(db_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    const Status& status() const { return status_; }
    sqlite3* db() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
    Status status_;
};

// Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite copy the text at once, so a
// temporary such as clock.local_datetime() may be gone by the time the statement runs.
void bind_text(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// Whatever kind the count was stored as: integers as they are, text "0" (or any other text)
// through SQLite's own numeric conversion, NULL as 0.
DayRow read_row(sqlite3_stmt* s) {
    DayRow row;
    row.good_count = sqlite3_column_int64(s, 0);
    row.bad_count = sqlite3_column_int64(s, 1);
    const unsigned char* d = sqlite3_column_text(s, 2);
    // A NULL date gives a null pointer, which must not reach the string assignment.
    if (d) row.captured_date = reinterpret_cast<const char*>(d);
    return row;
}

Status exec(sqlite3* db, const char* sql, const char* what) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return failure(what, db);
    return {};
}

// Runs a prepared statement that returns rows into `rows`.
Status collect(sqlite3* db, sqlite3_stmt* s, std::vector<DayRow>& rows, const char* what) {
    // Rows read before an error stay in `rows`; the callers return the error and drop them.
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) rows.push_back(read_row(s));
    if (rc != SQLITE_DONE) return failure(what, db);
    return {};
}

// Looks up one date with a statement that may be used again and again. No row is a success with an
// empty optional; of several rows only the first is fetched.
Result<std::optional<DayRow>> first_row_of(sqlite3* db, sqlite3_stmt* select,
                                           const std::string& date) {
    sqlite3_reset(select);
    sqlite3_clear_bindings(select);
    bind_text(select, 1, date);
    std::optional<DayRow> row;
    int rc = sqlite3_step(select);
    if (rc == SQLITE_ROW) {
        row = read_row(select);
    } else if (rc != SQLITE_DONE) {
        Status s = failure("cannot look up the day", db);
        sqlite3_reset(select);
        return fail_as<std::optional<DayRow>>(s);
    }
    // read_row has copied the values by now, which matters because the reset invalidates the
    // column text. It also ends the read, so an unfinished SELECT holds no lock.
    sqlite3_reset(select);
    return success(row);
}

// Resets before looking at the result, so that a kept statement is ready for its next run even
// after an error. The reset reports the failed step's error again, so failure() still finds the
// right message.
Status run_write(sqlite3* db, sqlite3_stmt* s, const char* what) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return failure(what, db);
    return {};
}

// Adds a row without checking for an existing one; callers that want one row per date look it up
// first.
Status insert_day(sqlite3* db, sqlite3_stmt* insert, const std::string& date) {
    sqlite3_reset(insert);
    bind_text(insert, 1, "0");
    bind_text(insert, 2, "0");
    bind_text(insert, 3, date);
    return run_write(db, insert, "cannot open the day");
}

// Stores totals, not increments. A date without a row is not created: the UPDATE then changes
// nothing and still counts as success.
Status update_day(sqlite3* db, sqlite3_stmt* update, long long good, long long bad,
                  const std::string& date) {
    sqlite3_reset(update);
    sqlite3_bind_int64(update, 1, good);
    sqlite3_bind_int64(update, 2, bad);
    bind_text(update, 3, date);
    return run_write(db, update, "cannot store the day's counts");
}

// Borrowed pointers: whoever prepared the statements also finalizes them. Both callers fill the
// struct by position, so the field order must match theirs.
struct CounterStatements {
    sqlite3_stmt* select;
    sqlite3_stmt* insert;
    sqlite3_stmt* update;
    sqlite3_stmt* begin;
    sqlite3_stmt* commit;
};

// The counter step as one transaction, so a reader never sees a row half-way and two
// connections counting at once never lose an update.
Result<DayRow> counter_step(sqlite3* db, const CounterStatements& st, const std::string& result,
                            const Clock& clock) {
    // A result that equals neither constant adds nothing, but today's row is still created if it
    // is missing, and returned.
    const bool good = result == kGoodPosture;
    const bool bad = result == kBadPosture;
    // BEGIN IMMEDIATE takes the write lock before the lookup, so the counts read below cannot
    // change until the commit. If it fails, no transaction is open and there is nothing to roll
    // back.
    if (Status s = run_write(db, st.begin, "cannot begin the counter step"); !s)
        return fail_as<DayRow>(s);

    auto rollback_with = [&](const Status& s) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail_as<DayRow>(s);
    };

    // Read once, with the lock already held, so that lookup, insert and update use the same day
    // even if midnight passes or the lock was long in coming.
    const std::string today = clock.local_date();
    auto found = first_row_of(db, st.select, today);
    if (!found) return rollback_with(found);
    DayRow row;
    row.captured_date = today;
    if (found.value) {
        row = *found.value;
    } else if (Status s = insert_day(db, st.insert, today); !s) {
        return rollback_with(s);
    }
    if (good || bad) {
        // A bool adds 0 or 1: from 12 good and 3 bad, a good tick stores 13 and 3.
        row.good_count += good;
        row.bad_count += bad;
        if (Status s = update_day(db, st.update, row.good_count, row.bad_count, today); !s)
            return rollback_with(s);
    }
    // A commit refused as busy leaves the transaction open. Without the rollback the next BEGIN on
    // DayCounter's kept connection would fail.
    if (Status s = run_write(db, st.commit, "cannot commit the counter step"); !s)
        return rollback_with(s);
    return success(row);
}

// The shortest text that reads back as the same double, always with a fraction or an
// exponent: fixed notation for exponents -4 to 15, otherwise d.ddde+XX.
std::string float_text(double v) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(v)) return "null";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, end);  // e.g. "-1.2345e+03"
    const auto e = sci.find('e');
    // 1234.5 arrives as "1.2345e+03", which gives the digits "12345" and the exponent 3. The code
    // below only places the point among these digits and never rounds again.
    const int exp = std::stoi(sci.substr(e + 1));
    std::string sign = sci[0] == '-' ? "-" : "";
    std::string digits;
    for (char c : sci.substr(0, e))
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    // 1e16 becomes "1e+16" and 0.00001 becomes "1e-05"; the exponent has at least two digits.
    if (exp < -4 || exp >= 16) {
        std::string m = digits.substr(0, 1);
        if (digits.size() > 1) m += "." + digits.substr(1);
        std::string x = std::to_string(exp < 0 ? -exp : exp);
        if (x.size() < 2) x = "0" + x;
        return sign + m + "e" + (exp < 0 ? "-" : "+") + x;
    }
    std::string out;
    if (exp < 0) {
        // For 0.05 the digits are "5" and exp is -2, so one zero goes between the point and the
        // digits.
        out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    } else {
        const auto int_len = static_cast<std::size_t>(exp) + 1;
        // 1200 has the digits "12" and int_len 4, so two zeros and ".0" are added: "1200.0". 12.5
        // has the digits "125" and int_len 2, which splits them into "12.5".
        if (digits.size() <= int_len)
            out = digits + std::string(int_len - digits.size(), '0') + ".0";
        else
            out = digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
    return sign + out;
}

// JSON text of a scalar the way the file wants it: ASCII only, \u escapes for the rest.
std::string scalar_text(const Json& v) {
    if (v.is_number_float()) return float_text(v.get<double>());
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw.
    return v.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Writes the value on one line with a space after each comma and colon, calling itself for nested
// values. An array of 1 and 2.5 becomes [1, 2.5]. Empty objects and arrays come out as {} and [].
void append_json(std::string& out, const Json& v, bool top_level) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            // The key is wrapped in a Json value so that it gets the same quoting and escaping as
            // any string.
            out += scalar_text(Json(it.key()));
            out += ": ";
            // The run's seconds are a float even when they happen to be whole.
            if (top_level && it.key() == "elapsed_time" && it.value().is_number_integer())
                out += float_text(it.value().get<double>());
            else
                append_json(out, it.value(), false);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ", ";
            first = false;
            append_json(out, e, false);
        }
        out += ']';
    } else {
        out += scalar_text(v);
    }
}

}  // namespace

// Can be repeated, since each statement does nothing when its object exists. The index comes last
// because it needs posture_percent. A failure part way leaves what was already created, and a
// later call carries on from there.
Status create_tables() {
    Connection c;
    if (!c.status()) return c.status();
    if (Status s = exec(c.db(), kCreateCapture, "cannot create posture_capture"); !s) return s;
    if (Status s = exec(c.db(), kCreatePercent, "cannot create posture_percent"); !s) return s;
    return exec(c.db(), kIndexPercent, "cannot index posture_percent");
}

Status record_reference_frame(const std::string& kind, const std::string& file_name,
                              const Clock& clock) {
    Connection c;
    if (!c.status()) return c.status();
    Statement s;
    if (!s.prepare(c.db(), kInsertCapture))
        return failure("cannot record the reference frame", c.db());
    bind_text(s.get(), 1, kind);
    bind_text(s.get(), 2, file_name);
    bind_text(s.get(), 3, clock.local_datetime());
    return run_write(c.db(), s.get(), "cannot record the reference frame");
}

// An unknown day is a success with an empty optional; an error means the database failed. The
// table must exist, because SQLite cannot prepare the SELECT without it.
Result<std::optional<DayRow>> look_up_day(const std::string& date) {
    Connection c;
    if (!c.status()) return fail_as<std::optional<DayRow>>(c.status());
    Statement s;
    if (!s.prepare(c.db(), kSelectDay))
        return fail_as<std::optional<DayRow>>(failure("cannot look up the day", c.db()));
    return first_row_of(c.db(), s.get(), date);
}

Result<std::optional<DayRow>> read_day(const std::string& date) { return look_up_day(date); }

Status open_day(const std::string& date) {
    Connection c;
    if (!c.status()) return c.status();
    Statement s;
    if (!s.prepare(c.db(), kInsertDay)) return failure("cannot open the day", c.db());
    return insert_day(c.db(), s.get(), date);
}

Status store_day_counts(long long good_count, long long bad_count, const std::string& date) {
    Connection c;
    if (!c.status()) return c.status();
    Statement s;
    if (!s.prepare(c.db(), kUpdateDay)) return failure("cannot store the day's counts", c.db());
    return update_day(c.db(), s.get(), good_count, bad_count, date);
}

Result<DayRow> look_up_or_open_day(const std::string& date) {
    Connection c;
    if (!c.status()) return fail_as<DayRow>(c.status());
    Statement select, insert;
    if (!select.prepare(c.db(), kSelectDay) || !insert.prepare(c.db(), kInsertDay))
        return fail_as<DayRow>(failure("cannot look up the day", c.db()));
    auto found = first_row_of(c.db(), select.get(), date);
    if (!found) return fail_as<DayRow>(found);
    if (found.value) return success(*found.value);
    if (Status s = insert_day(c.db(), insert.get(), date); !s) return fail_as<DayRow>(s);
    // Built from known values instead of being read back. The stored "0" texts would read as the
    // same zeros.
    return success(DayRow{0, 0, date});
}

Result<std::vector<DayRow>> read_recent_days() {
    Connection c;
    if (!c.status()) return fail_as<std::vector<DayRow>>(c.status());
    Statement s;
    if (!s.prepare(c.db(), kRecentDays))
        return fail_as<std::vector<DayRow>>(failure("cannot read the recent days", c.db()));
    std::vector<DayRow> rows;
    if (Status st = collect(c.db(), s.get(), rows, "cannot read the recent days"); !st)
        return fail_as<std::vector<DayRow>>(st);
    return success(std::move(rows));
}

Result<std::vector<std::optional<DayRow>>> read_days(const std::vector<std::string>& dates) {
    using Rows = std::vector<std::optional<DayRow>>;
    Connection c;
    if (!c.status()) return fail_as<Rows>(c.status());
    Statement s;
    if (!s.prepare(c.db(), kSelectDay))
        return fail_as<Rows>(failure("cannot read the days", c.db()));
    Rows rows;
    // One SELECT serves the whole list. The result has one entry per requested date in the same
    // order, empty for a day not stored, and a date asked for twice appears twice.
    for (const auto& d : dates) {
        auto r = first_row_of(c.db(), s.get(), d);
        if (!r) return fail_as<Rows>(r);
        rows.push_back(std::move(r.value));
    }
    return success(std::move(rows));
}

Result<std::vector<DayRow>> read_month(const std::string& month_prefix) {
    Connection c;
    if (!c.status()) return fail_as<std::vector<DayRow>>(c.status());
    Statement s;
    if (!s.prepare(c.db(), kMonthRows))
        return fail_as<std::vector<DayRow>>(failure("cannot read the month", c.db()));
    // The first text after every text that begins with the prefix.
    std::string end = month_prefix;
    while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
    // The last byte goes up by one, which is a step in text order and not in the calendar:
    // "2024-05" ends before "2024-06", and "2024-09" before "2024-0:", as ':' follows '9' in
    // ASCII. An empty prefix runs up to the byte FF, which no UTF-8 text begins with, so it
    // matches all dates.
    if (end.empty())
        end.assign(1, '\xFF');
    else
        end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
    bind_text(s.get(), 1, month_prefix);
    bind_text(s.get(), 2, end);
    std::vector<DayRow> rows;
    if (Status st = collect(c.db(), s.get(), rows, "cannot read the month"); !st)
        return fail_as<std::vector<DayRow>>(st);
    return success(std::move(rows));
}

// Counts one tick on a connection of its own. Unlike DayCounter::open it does not create the
// table, so preparing fails when posture_percent is missing.
Result<DayRow> daily_counter_step(const std::string& result, const Clock& clock) {
    Connection c;
    if (!c.status()) return fail_as<DayRow>(c.status());
    Statement select, insert, update, begin, commit;
    if (!select.prepare(c.db(), kSelectDay) || !insert.prepare(c.db(), kInsertDay) ||
        !update.prepare(c.db(), kUpdateDay) || !begin.prepare(c.db(), "BEGIN IMMEDIATE") ||
        !commit.prepare(c.db(), "COMMIT"))
        return fail_as<DayRow>(failure("cannot prepare the counter step", c.db()));
    return counter_step(c.db(),
                        {select.get(), insert.get(), update.get(), begin.get(), commit.get()},
                        result, clock);
}

// The Status is dropped on purpose-neutral terms: a failed open leaves db_ null, and count() then
// tries again and reports the error.
DayCounter::DayCounter() { open(); }

DayCounter::~DayCounter() { close(); }

// Ends in one of two states: everything ready, or all handles null again through close(). That is
// why count() needs to test only db_.
Status DayCounter::open() {
    if (sqlite3_open_v2(kDatabaseFile, &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        Status s = failure("cannot open the database", db_);
        close();
        return s;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // WAL with synchronous=NORMAL: a commit is in the log before the call returns (a killed
    // process loses nothing) and the log is synced at checkpoints, not at every tick.
    Status s = exec(db_, "PRAGMA journal_mode=WAL", "cannot switch to WAL");
    // Each step runs only if the one before succeeded, so s keeps the first error.
    if (s) s = exec(db_, "PRAGMA synchronous=NORMAL", "cannot set synchronous");
    // The counter may run before anything else created the table.
    if (s) s = exec(db_, kCreatePercent, "cannot create posture_percent");
    if (s) s = exec(db_, kIndexPercent, "cannot index posture_percent");
    // Must follow the CREATE TABLE, because SQLite looks up table and column names while
    // preparing.
    if (s && (sqlite3_prepare_v2(db_, kSelectDay, -1, &select_, nullptr) != SQLITE_OK ||
              sqlite3_prepare_v2(db_, kInsertDay, -1, &insert_, nullptr) != SQLITE_OK ||
              sqlite3_prepare_v2(db_, kUpdateDay, -1, &update_, nullptr) != SQLITE_OK ||
              sqlite3_prepare_v2(db_, "BEGIN IMMEDIATE", -1, &begin_, nullptr) != SQLITE_OK ||
              sqlite3_prepare_v2(db_, "COMMIT", -1, &commit_, nullptr) != SQLITE_OK))
        s = failure("cannot prepare the counter step", db_);
    if (!s) close();
    return s;
}

// Statements go first, since sqlite3_close refuses while they exist. Finalizing or closing null
// does nothing, so this also works after an open that stopped half-way and when called twice.
void DayCounter::close() {
    for (sqlite3_stmt** st : {&select_, &insert_, &update_, &begin_, &commit_}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    sqlite3_close(db_);
    db_ = nullptr;
}

// After a failed open each call tries again, so counting can start once the database is reachable.
// A failed step keeps the connection for the next tick.
Result<DayRow> DayCounter::count(const std::string& result, const Clock& clock) {
    if (!db_) {
        if (Status s = open(); !s) return fail_as<DayRow>(s);
    }
    return counter_step(db_, {select_, insert_, update_, begin_, commit_}, result, clock);
}

std::string format_user_data(const Json& record) {
    std::string out;
    append_json(out, record, true);
    return out;
}

Status write_elapsed_time_file(const Json& record) {
    const std::string text = format_user_data(record);
    // Written beside and renamed over, so the file is always either the old or the new record.
    const std::string tmp = std::string(kUserDataFile) + ".tmp";
    {
        // The inner scope closes the stream before the rename, so the file that takes the final
        // name is already complete.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        // Tested after the flush, because a full disk may show only then; a failed open is caught
        // here too. The old record stays in place.
        if (!out) {
            std::string msg = std::string("cannot write ") + kUserDataFile;
            std::cerr << "Posture store error: " << msg << std::endl;
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return Status{false, msg};
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, kUserDataFile, ec);
    if (ec) {
        // The text is put together before the cleanup, because remove() overwrites ec.
        std::string msg = std::string("cannot replace ") + kUserDataFile + ": " + ec.message();
        std::cerr << "Posture store error: " << msg << std::endl;
        std::filesystem::remove(tmp, ec);
        return Status{false, msg};
    }
    return {};
}

// Reads all stored days, oldest first, with one row per date. A missing file or table gives an
// empty list.
Result<std::vector<DayRow>> PostureStore::all_days() const {
    using Rows = std::vector<DayRow>;
    if (!std::filesystem::exists(database_)) return success(Rows{});
    Db db(database_, false);
    if (!db.status()) return fail_as<Rows>(db.status());
    if (!db.has_table("posture_percent")) return success(Rows{});
    // rowid breaks ties: of two rows of one date the first written is the one readers take.
    Stmt s(db,
           "SELECT good_count, bad_count, captured_date FROM posture_percent "
           "ORDER BY captured_date, rowid");
    if (!s) return fail_as<Rows>(db.fail("cannot read the days"));
    Rows rows;
    while (s.row()) {
        DayRow row = read_row(s.get());
        // Sorting puts rows of one date side by side, so a look at the last kept row is enough. If
        // a date has 5 good in its first row and 2 in its second, the row with 5 stays.
        if (!rows.empty() && rows.back().captured_date == row.captured_date) continue;
        rows.push_back(std::move(row));
    }
    // The end of the loop alone does not show that all rows were read; the check keeps a partial
    // list from passing as complete.
    if (!s.done()) return fail_as<Rows>(db.fail("cannot read the days"));
    return success(std::move(rows));
}

// The result always has as many entries as `dates`, in the same order. Without the file or the
// table they are all empty.
Result<std::vector<std::optional<DayRow>>> PostureStore::days(
    const std::vector<std::string>& dates) const {
    using Rows = std::vector<std::optional<DayRow>>;
    if (!std::filesystem::exists(database_)) return success(Rows(dates.size()));
    Db db(database_, false);
    if (!db.status()) return fail_as<Rows>(db.status());
    if (!db.has_table("posture_percent")) return success(Rows(dates.size()));
    Stmt s(db, kSelectDay);
    if (!s) return fail_as<Rows>(db.fail("cannot read the days"));
    Rows rows;
    for (const auto& d : dates) {
        auto r = first_row_of(db.get(), s.get(), d);
        if (!r) return fail_as<Rows>(r);
        rows.push_back(std::move(r.value));
    }
    return success(std::move(rows));
}

}  // namespace stavora::store
