/*
 * Wraps SQLite connections and prepared statements so that they are released with their scope and
 * failures come back as a Status. A Db is opened first and its status checked, then a Stmt is
 * prepared on it, bound and stepped. TableReader puts a check for the file and the table in front
 * of that for read-only callers.
 */
#include "core/store/store_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/platform/console.h"

namespace stavora::store {
namespace {
constexpr int kBusyTimeoutMs = 2000;
}

Db::Db(const std::filesystem::path& file, bool create, std::string name)
    : name_(name.empty() ? file.string() : std::move(name)) {
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    // Made here 0600 before SQLite sees it: SQLite would make it 0644 less the umask, and
    // gives its journal and log files the database's own mode.
    if (create) {
        // O_EXCL leaves a file that already exists, and its mode, alone. A failure here is not
        // reported, because the SQLite open below meets the same file and reports its own.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);
            ::close(fd);
        }
    }
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when the open fails; its message has to be read
        // before the handle is closed.
        status_ = fail("cannot open the database");
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

// Statements must be finalized first, as sqlite3_close() refuses a connection that still has some.
// Declaring each Stmt after its Db gives that order.
Db::~Db() { sqlite3_close(db_); }

Status Db::fail(const std::string& what) const {
    std::string msg = name_ + ": " + what;
    if (db_) msg += ": " + std::string(sqlite3_errmsg(db_));
    return report_failure(msg);
}

Status report_failure(const std::string& msg) {
    console::error("Posture store error: ", msg);
    return Status{false, msg};
}

Status Db::exec(const char* sql, const char* what) const {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(what);
    return {};
}

bool Db::has_table(const char* name) const {
    Stmt s(*this, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    return s && s.bind(1, std::string(name)).row();
}

TableReader::TableReader(const std::filesystem::path& file, const char* table, std::string name) {
    // db_ stays unset here, so db() may be used only once empty() is false. Check status() before
    // empty(): a failed open leaves has_table_ false too.
    if (!std::filesystem::exists(file)) return;
    db_.emplace(file, false, std::move(name));
    if (db_->status()) has_table_ = db_->has_table(table);
}

long long Db::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }

Stmt::Stmt(const Db& db, const char* sql) {
    if (db.get() && sqlite3_prepare_v2(db.get(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Stmt& Stmt::bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary may be bound. Parameters count
    // from 1, columns from 0.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
}
Stmt& Stmt::bind(int i, long long v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
}
Stmt& Stmt::bind(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
}

bool Stmt::row() {
    const int rc = sqlite3_step(stmt_);
    done_ = rc == SQLITE_DONE;
    return rc == SQLITE_ROW;
}

long long Stmt::int64(int col) const { return sqlite3_column_int64(stmt_, col); }
double Stmt::real(int col) const { return sqlite3_column_double(stmt_, col); }
std::string Stmt::text(int col) const {
    // The text is fetched before its length, since fetching may convert the value and the byte
    // count must be that of the converted text.
    const unsigned char* t = sqlite3_column_text(stmt_, col);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
}

}  // namespace stavora::store
