#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "core/store/posture_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace stavora::store {

// A connection of its own to one database file, closed when it goes out of scope.
class Db {
  public:
    // `create`: make the file when it is missing; otherwise a missing file fails. Failures
    // name the file as `name`, or by its path when no name is given.
    Db(const std::filesystem::path& file, bool create, std::string name = {});
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    sqlite3* get() const { return db_; }
    const Status& status() const { return status_; }
    // The failure of `what`, with SQLite's message, also written to stderr.
    Status fail(const std::string& what) const;
    Status exec(const char* sql, const char* what) const;
    bool has_table(const char* name) const;
    long long last_insert_id() const;

  private:
    std::string name_;
    sqlite3* db_ = nullptr;
    Status status_;
};

// A reader's connection to one table of a file that may not hold it yet: no file, or no
// such table, is nothing to read rather than a failure, and nothing is created.
class TableReader {
  public:
    TableReader(const std::filesystem::path& file, const char* table, std::string name = {});
    // Failed when the file is there but cannot be opened.
    const Status& status() const { return db_ ? db_->status() : no_file_; }
    // No file, or no such table.
    bool empty() const { return !has_table_; }
    const Db& db() const { return *db_; }

  private:
    std::optional<Db> db_;
    bool has_table_ = false;
    Status no_file_;
};

// "Posture store error: " and the message on standard error; the message as a failed status.
Status report_failure(const std::string& msg);

// A failed result carrying the failure's text.
template <class T>
Result<T> failed(const Status& s) {
    Result<T> r;
    r.ok = false;
    r.error = s.error;
    return r;
}

// A prepared statement, finalized when it goes out of scope.
class Stmt {
  public:
    Stmt(const Db& db, const char* sql);
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    explicit operator bool() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }
    Stmt& bind(int i, const std::string& text);
    Stmt& bind(int i, long long v);
    Stmt& bind(int i, double v);
    // One step: true while a row is there; `done` tells a finished statement from an error.
    bool row();
    bool done() const { return done_; }
    long long int64(int col) const;
    double real(int col) const;
    std::string text(int col) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
    bool done_ = false;
};

}  // namespace stavora::store
