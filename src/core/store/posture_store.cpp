/*
 * Keeps good and bad frame counts by date in SQLite, logs reference frames and formats the run's
 * record as JSON text. PostureStore opens a connection for each call, while DayCounter holds one
 * open with prepared statements and gathers counts in memory between writes. Both count through
 * counter_step, which adds to what the row holds inside one transaction, so counts from several
 * connections add up. In DayCounter, count() and write_pending() take mutex_ before touching
 * pending_, the counts not yet stored, and written_, the row as last stored; the destructor writes
 * what is left.
 */
#include "core/store/posture_store.h"

#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "core/platform/console.h"
#include "core/platform/local_file.h"
#include "core/store/store_db.h"

namespace stavora::store {
namespace {

// The columns of each table, named once for its creation, its writes and its reads.
#define STAVORA_CAPTURE_COLUMNS "captured_type, captured_file, captured_date"
// read_row takes these by position (0, 1, 2), also from SELECT *, so a change of order here must
// be made there too, and tables already on disk keep the old order.
#define STAVORA_PERCENT_COLUMNS "good_count, bad_count, captured_date"

constexpr const char* kCreateCapture =
    "CREATE TABLE IF NOT EXISTS posture_capture(" STAVORA_CAPTURE_COLUMNS ")";
// The columns have no declared type, so SQLite stores values as bound: the "0" of insert_day stays
// text, the counts of update_day are integers. Nothing makes captured_date unique either, so
// readers have to cope with two rows for one date.
constexpr const char* kCreatePercent =
    "CREATE TABLE IF NOT EXISTS posture_percent(" STAVORA_PERCENT_COLUMNS ")";
// Each counter step and every report read looks days up by date: without an index each one
// scans the whole table, and a long-used database makes every tick slower. Added to an
// existing file as it stands; rows are not touched.
constexpr const char* kIndexPercent =
    "CREATE INDEX IF NOT EXISTS posture_percent_by_date ON posture_percent(captured_date)";
constexpr const char* kInsertCapture =
    "INSERT INTO posture_capture (" STAVORA_CAPTURE_COLUMNS ") VALUES (?, ?, ?)";
constexpr const char* kSelectDay = "SELECT * FROM posture_percent WHERE captured_date = ?";
constexpr const char* kInsertDay =
    "INSERT INTO posture_percent(" STAVORA_PERCENT_COLUMNS ") VALUES (?, ?, ?)";
// Sets absolute counts on every row of the date, and matches nothing when the day has not been
// opened.
constexpr const char* kUpdateDay =
    "UPDATE posture_percent SET good_count = ?, bad_count = ? WHERE captured_date = ?";
// Year-first, zero-padded dates sort as text in calendar order. The limit counts rows, so days
// without a row do not use up any of the seven.
constexpr const char* kRecentDays =
    "select * from posture_percent order by captured_date desc limit 7;";
// A prefix as a range of texts, so the date index serves it: the dates that begin with ?1 are
// those from ?1 up to ?1 with its last character raised by one. No LIKE, so '%' or '_' in
// the argument match only themselves.
constexpr const char* kMonthRows =
    "SELECT * FROM posture_percent WHERE captured_date >= ?1 AND captured_date < ?2 "
    "ORDER BY captured_date";
// rowid breaks ties: of two rows of one date the first written is the one readers take.
constexpr const char* kAllDays =
    "SELECT " STAVORA_PERCENT_COLUMNS " FROM posture_percent ORDER BY captured_date, rowid";

#undef STAVORA_CAPTURE_COLUMNS
#undef STAVORA_PERCENT_COLUMNS

template <class T>
Result<T> success(T value) {
    Result<T> r;
    r.value = std::move(value);
    return r;
}

// SQLITE_TRANSIENT makes SQLite copy the text at once. Callers pass temporaries, such as the "0"
// in insert_day, which are gone before the statement is stepped.
void bind_text(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// Whatever kind the count was stored as: integers as they are, text "0" (or any other text)
// through SQLite's own numeric conversion, NULL as 0.
DayRow read_row(sqlite3_stmt* s) {
    DayRow row;
    row.good_count = sqlite3_column_int64(s, 0);
    row.bad_count = sqlite3_column_int64(s, 1);
    // The pointer belongs to SQLite and lasts only until the next step or reset, so the text is
    // copied; a NULL date leaves the string empty.
    const unsigned char* d = sqlite3_column_text(s, 2);
    if (d) row.captured_date = reinterpret_cast<const char*>(d);
    return row;
}

// Runs a prepared statement that returns rows into `rows`.
Status collect(const Db& db, sqlite3_stmt* s, std::vector<DayRow>& rows, const char* what) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) rows.push_back(read_row(s));
    // The loop stops on an error as well as at the end, and only SQLITE_DONE means that all rows
    // came. On failure `rows` may hold a part of them, which the callers drop.
    if (rc != SQLITE_DONE) return db.fail(what);
    return {};
}

// Three outcomes: a row, an empty optional when the date has none, or a failure. Only the first
// matching row is read.
Result<std::optional<DayRow>> first_row_of(const Db& db, sqlite3_stmt* select,
                                           const std::string& date) {
    // The same statement serves many dates in read_days and many ticks in DayCounter, and SQLite
    // refuses to bind to one that has been stepped and not reset.
    sqlite3_reset(select);
    sqlite3_clear_bindings(select);
    bind_text(select, 1, date);
    std::optional<DayRow> row;
    int rc = sqlite3_step(select);
    if (rc == SQLITE_ROW) {
        row = read_row(select);
    } else if (rc != SQLITE_DONE) {
        Status s = db.fail("cannot look up the day");
        sqlite3_reset(select);
        return failed<std::optional<DayRow>>(s);
    }
    // After a row the statement is still active and would keep its read open; the reset ends it.
    // The values are already copied into `row`.
    sqlite3_reset(select);
    return success(row);
}

// Expects the parameters to be bound already. The step's code is kept across the reset, which
// readies the statement for its next use whether or not the write worked.
Status run_write(const Db& db, sqlite3_stmt* s, const char* what) {
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return db.fail(what);
    return {};
}

Status insert_day(const Db& db, sqlite3_stmt* insert, const std::string& date) {
    sqlite3_reset(insert);
    bind_text(insert, 1, "0");
    bind_text(insert, 2, "0");
    bind_text(insert, 3, date);
    return run_write(db, insert, "cannot open the day");
}

Status update_day(const Db& db, sqlite3_stmt* update, long long good, long long bad,
                  const std::string& date) {
    sqlite3_reset(update);
    sqlite3_bind_int64(update, 1, good);
    sqlite3_bind_int64(update, 2, bad);
    bind_text(update, 3, date);
    return run_write(db, update, "cannot store the day's counts");
}

// Borrowed handles: the Stmt objects of daily_counter_step or the members of DayCounter own them
// and finalize them.
struct CounterStatements {
    sqlite3_stmt* select;
    sqlite3_stmt* insert;
    sqlite3_stmt* update;
    sqlite3_stmt* begin;
    sqlite3_stmt* commit;
};

// The counter step as one transaction, so a reader never sees a row half-way and two
// connections counting at once never lose an update: the day's row is opened when missing
// and the counts added to what it holds now.
Result<DayRow> counter_step(const Db& db, const CounterStatements& st, long long good,
                            long long bad, const std::string& date) {
    // Both callers prepare this as BEGIN IMMEDIATE, which takes the write lock before the select.
    // No other connection can then change the counts between the read and the update. If it fails
    // there is no transaction to roll back.
    if (Status s = run_write(db, st.begin, "cannot begin the counter step"); !s)
        return failed<DayRow>(s);

    // The connection may be reused for the next tick, so a failed step must not leave its
    // transaction open: the next BEGIN would fail inside it. The status returned is the original
    // one; the outcome of the ROLLBACK is ignored.
    auto rollback_with = [&](const Status& s) {
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return failed<DayRow>(s);
    };

    auto found = first_row_of(db, st.select, date);
    if (!found) return rollback_with(found);
    DayRow row;
    row.captured_date = date;
    if (found.value) {
        row = *found.value;
    } else if (Status s = insert_day(db, st.insert, date); !s) {
        return rollback_with(s);
    }
    // With both at zero the step only makes sure that the day has a row, and an existing row is
    // returned unchanged.
    if (good || bad) {
        row.good_count += good;
        row.bad_count += bad;
        if (Status s = update_day(db, st.update, row.good_count, row.bad_count, date); !s)
            return rollback_with(s);
    }
    // A COMMIT that fails, for instance because the database is busy, can leave the transaction
    // open, hence the rollback here too.
    if (Status s = run_write(db, st.commit, "cannot commit the counter step"); !s)
        return rollback_with(s);
    return success(row);
}

// The first text after every text that begins with the prefix.
std::string prefix_end(const std::string& prefix) {
    // "2024-05" gives "2024-06". "2024-09" gives "2024-0:", as ':' follows '9' in ASCII: no real
    // date, yet it sorts after "2024-09-30" and before "2024-10-01". A trailing 0xFF byte cannot
    // be raised, so it is dropped and the byte before it is raised instead.
    std::string end = prefix;
    while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
    if (end.empty())
        end.assign(1, '\xFF');
    else
        end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
    return end;
}

// The shortest text that reads back as the same double, always with a fraction or an
// exponent: fixed notation for exponents -4 to 15, otherwise d.ddde+XX.
std::string float_text(double v) {
    // JSON has no notation for infinity or NaN, so both become null.
    if (!std::isfinite(v)) return "null";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, end);  // e.g. "-1.2345e+03"
    const auto e = sci.find('e');
    // The scientific form is taken apart into sign, digits and exponent, then put together again:
    // 1234.5 arrives as "1.2345e+03" and leaves digits "12345" with exp 3.
    const int exp = std::stoi(sci.substr(e + 1));
    std::string sign = sci[0] == '-' ? "-" : "";
    std::string digits;
    for (char c : sci.substr(0, e))
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    // 1e16 comes out as "1e+16" and 0.00001 as "1e-05": the exponent has a sign and at least two
    // digits, and a single-digit mantissa gets no point.
    if (exp < -4 || exp >= 16) {
        std::string m = digits.substr(0, 1);
        if (digits.size() > 1) m += "." + digits.substr(1);
        std::string x = std::to_string(exp < 0 ? -exp : exp);
        if (x.size() < 2) x = "0" + x;
        return sign + m + "e" + (exp < 0 ? "-" : "+") + x;
    }
    std::string out;
    // 0.05 is "5e-02": exp -2 puts one zero between the point and the digits.
    if (exp < 0) {
        out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    } else {
        // int_len is the number of digits before the point. 120 has digits "12" and int_len 3, so
        // it is padded to "120" and gets ".0"; 1234.5 has int_len 4 and is split into "1234" and
        // "5".
        const auto int_len = static_cast<std::size_t>(exp) + 1;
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
    // The replace handler puts U+FFFD for invalid UTF-8, where the library's default would throw.
    return v.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Recurses through objects and arrays and appends to `out`, with ", " and ": " as separators on a
// single line. Keys pass through scalar_text as well, so they are quoted and escaped like values.
// `top_level` is true only for the outermost value: a whole elapsed_time of 120 there becomes
// "120.0", while a nested one stays "120".
void append_json(std::string& out, const Json& v, bool top_level) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ", ";
            first = false;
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

Status PostureStore::create_tables() const {
    Db db(database_, true, name());
    if (!db.status()) return db.status();
    if (Status s = db.exec(kCreateCapture, "cannot create posture_capture"); !s) return s;
    if (Status s = db.exec(kCreatePercent, "cannot create posture_percent"); !s) return s;
    return db.exec(kIndexPercent, "cannot index posture_percent");
}

Status PostureStore::check_writable() const {
    Db db(database_, true, name());
    if (!db.status()) return db.status();
    // Taking the write lock alone changes nothing in the file, so a table is created as a real
    // write and then rolled back. The answer is the status of the CREATE, saved before the
    // ROLLBACK runs.
    if (Status s = db.exec("BEGIN IMMEDIATE", "cannot write"); !s) return s;
    const Status s = db.exec("CREATE TABLE stavora_write_check(x)", "cannot write");
    db.exec("ROLLBACK", "cannot take the check back");
    return s;
}

Status PostureStore::record_reference_frame(const std::string& kind, const std::string& file_name,
                                            const Clock& clock) const {
    Db db(database_, true, name());
    if (!db.status()) return db.status();
    Stmt s(db, kInsertCapture);
    if (!s) return db.fail("cannot record the reference frame");
    s.bind(1, kind).bind(2, file_name).bind(3, clock.local_datetime());
    return run_write(db, s.get(), "cannot record the reference frame");
}

Result<std::optional<DayRow>> PostureStore::look_up_day(const std::string& date) const {
    Db db(database_, true, name());
    if (!db.status()) return failed<std::optional<DayRow>>(db.status());
    Stmt s(db, kSelectDay);
    if (!s) return failed<std::optional<DayRow>>(db.fail("cannot look up the day"));
    return first_row_of(db, s.get(), date);
}

Status PostureStore::open_day(const std::string& date) const {
    Db db(database_, true, name());
    if (!db.status()) return db.status();
    Stmt s(db, kInsertDay);
    if (!s) return db.fail("cannot open the day");
    return insert_day(db, s.get(), date);
}

// Replaces the counts instead of adding to them. The day must have been opened before: an UPDATE
// that matches no row still succeeds, and nothing is stored.
Status PostureStore::store_day_counts(long long good_count, long long bad_count,
                                      const std::string& date) const {
    Db db(database_, true, name());
    if (!db.status()) return db.status();
    Stmt s(db, kUpdateDay);
    if (!s) return db.fail("cannot store the day's counts");
    return update_day(db, s.get(), good_count, bad_count, date);
}

Result<DayRow> PostureStore::look_up_or_open_day(const std::string& date) const {
    Db db(database_, true, name());
    if (!db.status()) return failed<DayRow>(db.status());
    Stmt select(db, kSelectDay), insert(db, kInsertDay);
    if (!select || !insert) return failed<DayRow>(db.fail("cannot look up the day"));
    auto found = first_row_of(db, select.get(), date);
    if (!found) return failed<DayRow>(found);
    if (found.value) return success(*found.value);
    if (Status s = insert_day(db, insert.get(), date); !s) return failed<DayRow>(s);
    // A row just inserted holds zeros, so it is built here and not read back.
    return success(DayRow{0, 0, date});
}

Result<std::vector<DayRow>> PostureStore::read_recent_days() const {
    using Rows = std::vector<DayRow>;
    Db db(database_, true, name());
    if (!db.status()) return failed<Rows>(db.status());
    Stmt s(db, kRecentDays);
    if (!s) return failed<Rows>(db.fail("cannot read the recent days"));
    Rows rows;
    if (Status st = collect(db, s.get(), rows, "cannot read the recent days"); !st)
        return failed<Rows>(st);
    return success(std::move(rows));
}

Result<std::vector<std::optional<DayRow>>> PostureStore::read_days(
    const std::vector<std::string>& dates) const {
    using Rows = std::vector<std::optional<DayRow>>;
    const TableReader table(database_, "posture_percent", name());
    if (!table.status()) return failed<Rows>(table.status());
    // The result has one slot for each requested date, in the same order, so callers can match
    // them by index. With nothing to read, every slot is empty.
    if (table.empty()) return success(Rows(dates.size()));
    const Db& db = table.db();
    Stmt s(db, kSelectDay);
    if (!s) return failed<Rows>(db.fail("cannot read the days"));
    Rows rows;
    for (const auto& d : dates) {
        auto r = first_row_of(db, s.get(), d);
        if (!r) return failed<Rows>(r);
        rows.push_back(std::move(r.value));
    }
    return success(std::move(rows));
}

Result<std::vector<DayRow>> PostureStore::read_month(const std::string& month_prefix) const {
    using Rows = std::vector<DayRow>;
    Db db(database_, true, name());
    if (!db.status()) return failed<Rows>(db.status());
    Stmt s(db, kMonthRows);
    if (!s) return failed<Rows>(db.fail("cannot read the month"));
    s.bind(1, month_prefix).bind(2, prefix_end(month_prefix));
    Rows rows;
    if (Status st = collect(db, s.get(), rows, "cannot read the month"); !st)
        return failed<Rows>(st);
    return success(std::move(rows));
}

Result<std::vector<DayRow>> PostureStore::all_days() const {
    using Rows = std::vector<DayRow>;
    const TableReader table(database_, "posture_percent", name());
    if (!table.status()) return failed<Rows>(table.status());
    if (table.empty()) return success(Rows{});
    const Db& db = table.db();
    Stmt s(db, kAllDays);
    if (!s) return failed<Rows>(db.fail("cannot read the days"));
    Rows rows;
    while (s.row()) {
        DayRow row = read_row(s.get());
        // The rows come sorted by date and then rowid, so repeats are neighbours, and comparing
        // with the last one kept is enough to keep the first written.
        if (!rows.empty() && rows.back().captured_date == row.captured_date) continue;
        rows.push_back(std::move(row));
    }
    if (!s.done()) return failed<Rows>(db.fail("cannot read the days"));
    return success(std::move(rows));
}

// One tick on a connection of its own. The two comparisons become 1 or 0, so a good result adds
// (1, 0), a bad one (0, 1), and any other only opens the day.
Result<DayRow> PostureStore::daily_counter_step(const std::string& result,
                                                const Clock& clock) const {
    Db db(database_, true, name());
    if (!db.status()) return failed<DayRow>(db.status());
    Stmt select(db, kSelectDay), insert(db, kInsertDay), update(db, kUpdateDay),
        begin(db, "BEGIN IMMEDIATE"), commit(db, "COMMIT");
    if (!select || !insert || !update || !begin || !commit)
        return failed<DayRow>(db.fail("cannot prepare the counter step"));
    return counter_step(db, {select.get(), insert.get(), update.get(), begin.get(), commit.get()},
                        result == kGoodPosture, result == kBadPosture, clock.local_date());
}

// A failed replacement also reports its reason, while the other failures name just the file. The
// message goes to the console and into the returned status.
Status PostureStore::write_elapsed_time_file(const Json& record) const {
    const FileWrite w = write_local_file(user_data_file(), format_user_data(record));
    if (w) return {};
    std::string msg = std::string("cannot write ") + kUserDataFile;
    if (w.outcome == FileWrite::not_replaced)
        msg = std::string("cannot replace ") + kUserDataFile + ": " + w.reason;
    console::error("Posture store error: ", msg);
    return Status{false, msg};
}

DayCounter::DayCounter(std::filesystem::path database, std::chrono::milliseconds write_every)
    : database_(std::move(database)), write_every_(write_every) {
    // A failure here is not final: it leaves db_ null, and the next write tries to open again.
    open();
}

// The order matters: the pending counts need the statements and the connection that close() takes
// away.
DayCounter::~DayCounter() {
    write_pending();
    close();
}

// Each step runs only if the ones before it succeeded, so the status returned is that of the first
// failure. Any failure ends in close(), so the object is either fully ready or has a null db_,
// which is what write_locked tests.
Status DayCounter::open() {
    db_ = std::make_unique<Db>(database_, true, database_.filename().string());
    Status s = db_->status();
    // WAL with synchronous=NORMAL: a commit is in the log before the call returns (a killed
    // process loses nothing written) and the log is synced at checkpoints, not at every write.
    if (s) s = db_->exec("PRAGMA journal_mode=WAL", "cannot switch to WAL");
    if (s) s = db_->exec("PRAGMA synchronous=NORMAL", "cannot set synchronous");
    // The counter may run before anything else created the table.
    if (s) s = db_->exec(kCreatePercent, "cannot create posture_percent");
    if (s) s = db_->exec(kIndexPercent, "cannot index posture_percent");
    sqlite3* db = db_->get();
    if (s && (sqlite3_prepare_v2(db, kSelectDay, -1, &select_, nullptr) != SQLITE_OK ||
              sqlite3_prepare_v2(db, kInsertDay, -1, &insert_, nullptr) != SQLITE_OK ||
              sqlite3_prepare_v2(db, kUpdateDay, -1, &update_, nullptr) != SQLITE_OK ||
              sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin_, nullptr) != SQLITE_OK ||
              sqlite3_prepare_v2(db, "COMMIT", -1, &commit_, nullptr) != SQLITE_OK))
        s = db_->fail("cannot prepare the counter step");
    if (!s) close();
    return s;
}

void DayCounter::close() {
    // Finalizing a null handle does nothing, so this also works after an open() that prepared only
    // some of them. The statements go first because SQLite will not fully close a connection that
    // still has some.
    for (sqlite3_stmt** st : {&select_, &insert_, &update_, &begin_, &commit_}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    db_.reset();
}

// The caller holds mutex_. Adds pending_ to its day's row and takes the stored result as the new
// written_, which includes whatever other connections have added meanwhile.
Result<DayRow> DayCounter::write_locked() {
    // No date means that count() has not run yet, so there is no day to write.
    if (pending_.captured_date.empty()) return success(written_);
    // Zero counts are skipped only if this day was already stored; for a new day the step must
    // still run, to open its row.
    if (written_.captured_date == pending_.captured_date && pending_.good_count == 0 &&
        pending_.bad_count == 0)
        return success(written_);
    Result<DayRow> row;
    // Only the Status part of the result is assigned, so `row` now says whether the connection
    // could be opened again.
    if (!db_) static_cast<Status&>(row) = open();
    if (row)
        row = counter_step(*db_, {select_, insert_, update_, begin_, commit_}, pending_.good_count,
                           pending_.bad_count, pending_.captured_date);
    // A failed write: batched, its counts wait for the next one; else lost with the tick.
    if (row) written_ = row.value;
    if (row || write_every_.count() == 0) pending_.good_count = pending_.bad_count = 0;
    return row;
}

Status DayCounter::write_pending() {
    std::lock_guard lock(mutex_);
    return write_locked();
}

Result<DayRow> DayCounter::count(const std::string& result, const Clock& clock) {
    std::lock_guard lock(mutex_);
    const std::string today = clock.local_date();
    const auto now = clock.now();
    // The pending counts are written under their old date before pending_ is given the new one. If
    // that write fails pending_ keeps the old date, so the counts of two days never mix. On the
    // first call there is nothing to write.
    if (today != pending_.captured_date) {  // the last day's counts go to the last day
        if (auto s = write_locked(); !s) return s;
        pending_ = DayRow{0, 0, today};
    }
    pending_.good_count += result == kGoodPosture;
    pending_.bad_count += result == kBadPosture;
    // The first tick of a day is written at once, which opens its row; batching begins after that.
    const bool opened = written_.captured_date == today;
    // Inside the interval the sum is returned without touching the database: with 100 good frames
    // stored and 3 pending, the caller sees 103. A write_every_ of zero never gets here and writes
    // on each call.
    if (opened && write_every_.count() > 0 && now - written_at_ < write_every_)
        return success(DayRow{written_.good_count + pending_.good_count,
                              written_.bad_count + pending_.bad_count, today});
    // Set before the write, so once the day is open a failed batch is tried again after a full
    // interval, not on the next tick.
    written_at_ = now;
    return write_locked();
}

std::string format_user_data(const Json& record) {
    std::string out;
    append_json(out, record, true);
    return out;
}

}  // namespace stavora::store
