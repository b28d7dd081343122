#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace stavora::server {

// One SQL value. PostgreSQL hands every value back as text; the accessors below convert.
using Value = std::variant<std::monostate, long long, double, std::string>;
using Row = std::vector<Value>;
using Rows = std::vector<Row>;

class DatabaseError : public std::runtime_error {
  public:
    DatabaseError(const std::string& what, bool unique_violation = false)
        : std::runtime_error(what), unique_violation_(unique_violation) {}
    bool unique_violation() const { return unique_violation_; }

  private:
    bool unique_violation_;
};

// The database cannot be reached (it is restarting), or the connection went while a statement
// was on its way and its outcome is unknown: the request may succeed when sent again.
class DatabaseUnavailable : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
};

enum class Dialect { sqlite, postgres };

// One connection, used by one thread at a time. Statements name their parameters $1..$n
// in both dialects, and every value is bound, never spliced into the text.
class Connection {
  public:
    virtual ~Connection() = default;
    virtual Dialect dialect() const = 0;
    virtual Rows query(const std::string& sql, const std::vector<Value>& params = {}) = 0;
    // Several statements without parameters (schema set-up).
    virtual void exec_script(const std::string& sql) = 0;
};

// A bounded pool: a request borrows a connection for its length and gives it back.
class Database {
  public:
    using Factory = std::function<std::unique_ptr<Connection>()>;
    Database(Factory factory, std::size_t max_connections);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    class Lease {
      public:
        Lease(Database& db, std::unique_ptr<Connection> c) : db_(&db), c_(std::move(c)) {}
        // The moved-from lease gives nothing back (it would count a connection as closed).
        Lease(Lease&& o) noexcept : db_(std::exchange(o.db_, nullptr)), c_(std::move(o.c_)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() const { return *c_; }
        Connection* operator->() const { return c_.get(); }

      private:
        Database* db_;
        std::unique_ptr<Connection> c_;
    };

    Lease acquire();
    Dialect dialect() const { return dialect_; }
    // Opens connections of their own, outside the pool (for health checks).
    Factory factory() const { return factory_; }

  private:
    void give_back(std::unique_ptr<Connection> c);

    Factory factory_;
    std::size_t max_;
    std::size_t open_ = 0;
    Dialect dialect_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::mutex mu_;
    std::condition_variable cv_;
};

// Opens an SQLite file (created when missing) with write-ahead logging.
Database::Factory sqlite_factory(const std::string& file);
// Connects to PostgreSQL with a libpq connection string or URL. The first connection fails at
// once when the server cannot be reached; later ones, and a pooled connection found dead
// before a statement (a server restart), keep trying for `patience` and then throw
// DatabaseUnavailable. A statement is sent again (once) only when it cannot have reached the
// server; one whose connection broke on its way fails with DatabaseUnavailable.
Database::Factory postgres_factory(const std::string& conninfo,
                                   std::chrono::milliseconds patience = std::chrono::seconds(5));

// Runs the body in one write transaction; rolls back when it throws.
template <typename F>
auto with_transaction(Connection& c, F&& body) {
    c.exec_script(c.dialect() == Dialect::sqlite ? "BEGIN IMMEDIATE" : "BEGIN");
    try {
        auto result = body();
        c.exec_script("COMMIT");
        return result;
    } catch (...) {
        try {
            c.exec_script("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

bool is_null(const Value& v);
long long as_int(const Value& v);
std::optional<long long> as_opt_int(const Value& v);
std::optional<double> as_opt_double(const Value& v);
std::string as_text(const Value& v);

}  // namespace stavora::server
