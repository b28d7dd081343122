#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/database.h"
#include "lib/http_server.h"
#include "lib/passwords.h"
#include "lib/service.h"
#include "lib/store.h"

namespace stavora::test {

enum class Backend { sqlite, postgres };

// The PostgreSQL server of the test run (STAVORA_TEST_DATABASE_URL), or "" when there is none.
std::string postgres_url();

// A private database for one test: a fresh SQLite file in a temporary folder, or a fresh
// schema on the test PostgreSQL server. Removed again at the end.
class TestDatabase {
  public:
    explicit TestDatabase(Backend backend);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;
    // A new pool on the same data (as a second instance of the service would open).
    std::unique_ptr<server::Database> open(std::size_t pool = 16) const;
    Backend backend() const { return backend_; }

  private:
    Backend backend_;
    std::string dir_, file_, url_, schema_;
};

// The account service with cheap password hashing and a clock that the test moves.
// With `listen`, it also serves HTTP on an ephemeral port of 127.0.0.1.
class LocalService {
  public:
    explicit LocalService(Backend backend = Backend::sqlite, server::ServiceOptions options = {},
                          bool listen = true);
    ~LocalService();

    // A second instance over the same database (shares everything the store holds); with
    // `listen`, serving HTTP on a port of its own.
    LocalService(const LocalService& other, server::ServiceOptions options, bool listen = false);

    server::Response handle(const server::Request& r) const { return service_->handle(r); }
    // A request as a client at `client` would send it.
    server::Response call(const std::string& method, const std::string& target,
                          const std::string& body = "", const std::string& token = "",
                          const std::string& client = "127.0.0.1") const;
    std::string url() const;  // http://127.0.0.1:<port>
    server::AccountStore& store() { return *store_; }
    server::Database& database() { return *db_; }
    const server::PasswordHasher& hasher() const { return *hasher_; }

    std::chrono::system_clock::time_point now() const;
    void set_now(std::chrono::system_clock::time_point t);
    void advance(std::chrono::seconds s) { set_now(now() + s); }

    std::vector<std::string> log_lines() const;

  private:
    void build(server::ServiceOptions options, bool listen);

    std::shared_ptr<TestDatabase> test_db_;
    std::unique_ptr<server::Database> db_;
    std::unique_ptr<server::AccountStore> store_;
    std::unique_ptr<server::PasswordHasher> hasher_;
    std::unique_ptr<server::AccountService> service_;
    std::unique_ptr<server::HttpServer> http_;
    std::shared_ptr<std::atomic<long long>> now_ns_;
    mutable std::mutex log_mu_;
    std::vector<std::string> log_;
};

}  // namespace stavora::test
