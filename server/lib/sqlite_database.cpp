#include <sqlite3.h>

#include <map>

#include "database.h"

namespace stavora::server {
namespace {

// Opened with SQLITE_OPEN_NOMUTEX, and the statement cache has no lock either: two threads must
// not use one connection at the same time.
class SqliteConnection : public Connection {
  public:
    explicit SqliteConnection(const std::string& file) {
        int rc = sqlite3_open_v2(file.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still leaves a handle, which holds the more exact message and
            // has to be closed; sqlite3_close accepts null.
            std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw DatabaseError("cannot open " + file + ": " + msg);
        }
        // Writers wait for each other instead of failing; readers never wait for writers.
        sqlite3_busy_timeout(db_, 10000);
        exec_script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    }

    ~SqliteConnection() override {
        // Statements go first, because sqlite3_close refuses a connection that still has
        // unfinalized ones.
        for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }

    Dialect dialect() const override { return Dialect::sqlite; }

    Rows query(const std::string& sql, const std::vector<Value>& params) override {
        sqlite3_stmt* stmt = prepare(sql);
        sqlite3_reset(stmt);
        // A cached statement keeps the values of its last run; once cleared, a parameter not bound
        // below reads as NULL.
        sqlite3_clear_bindings(stmt);
        for (std::size_t i = 0; i < params.size(); ++i) {
            // Values are matched by name: params[0] goes to $1, params[1] to $2. A value whose
            // name the SQL does not use is skipped.
            std::string name = std::to_string(i + 1);
            name.insert(name.begin(), '$');
            int idx = sqlite3_bind_parameter_index(stmt, name.c_str());
            if (idx == 0) continue;
            const Value& v = params[i];
            int rc = SQLITE_OK;
            if (auto* n = std::get_if<long long>(&v))
                rc = sqlite3_bind_int64(stmt, idx, *n);
            else if (auto* d = std::get_if<double>(&v))
                rc = sqlite3_bind_double(stmt, idx, *d);
            else if (auto* s = std::get_if<std::string>(&v))
                rc = sqlite3_bind_text(stmt, idx, s->data(), static_cast<int>(s->size()),
                                       SQLITE_TRANSIENT);
            else
                rc = sqlite3_bind_null(stmt, idx);
            if (rc != SQLITE_OK) fail(rc);
        }
        Rows rows;
        for (;;) {
            int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                // Ends the failed run, so that the cached statement does not go on holding its
                // locks.
                sqlite3_reset(stmt);
                fail(rc);
            }
            Row row;
            int n = sqlite3_column_count(stmt);
            row.reserve(n);
            for (int c = 0; c < n; ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                    case SQLITE_INTEGER:
                        row.emplace_back(static_cast<long long>(sqlite3_column_int64(stmt, c)));
                        break;
                    case SQLITE_FLOAT:
                        row.emplace_back(sqlite3_column_double(stmt, c));
                        break;
                    case SQLITE_NULL:
                        row.emplace_back(std::monostate{});
                        break;
                    default: {
                        // The text is fetched before its length, since fetching may convert the
                        // value to UTF-8 and change the byte count. Blobs take this path too.
                        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                        row.emplace_back(std::string(p ? p : "", sqlite3_column_bytes(stmt, c)));
                    }
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(stmt);
        return rows;
    }

    void exec_script(const std::string& sql) override {
        char* err = nullptr;
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errstr(rc);
            sqlite3_free(err);
            throw DatabaseError("sqlite: " + msg);
        }
    }

  private:
    sqlite3_stmt* prepare(const std::string& sql) {
        auto it = cache_.find(sql);
        if (it != cache_.end()) return it->second;
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) fail(rc);
        // Entries stay until the connection closes, so SQL with values written into it would add a
        // statement for each variation.
        cache_.emplace(sql, stmt);
        return stmt;
    }

    [[noreturn]] void fail(int rc) {
        // The extended code tells a UNIQUE or primary key clash from other constraint failures,
        // which share one basic code.
        int ext = sqlite3_extended_errcode(db_);
        bool unique = ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY;
        (void)rc;
        throw DatabaseError(std::string("sqlite: ") + sqlite3_errmsg(db_), unique);
    }

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace

Database::Factory sqlite_factory(const std::string& file) {
    return [file] { return std::make_unique<SqliteConnection>(file); };
}

}  // namespace stavora::server
