/*
 * Runs the account service inside the test process on a throwaway database, either a SQLite file
 * in a fresh temporary directory or a new schema on a PostgreSQL server. TestDatabase creates that
 * storage and removes it when destroyed; LocalService builds the store, hasher and service on top,
 * and an HTTP server if asked to listen. Tests reach the service directly through call() or over
 * the socket at url(). Time comes from a settable clock, which instances built from one another
 * share along with the database.
 */
#include "local_service.h"

#include <libpq-fe.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace stavora::test {

// An unset variable gives an empty string, which the TestDatabase constructor turns into an
// exception.
std::string postgres_url() {
    const char* u = std::getenv("STAVORA_TEST_DATABASE_URL");
    return u ? u : "";
}

namespace {

// Opens a connection for this one statement. Only PGRES_COMMAND_OK counts as success, so SQL that
// returns rows would throw.
void admin(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        // Copied first, because PQfinish frees the text that PQerrorMessage points to.
        std::string msg = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("test PostgreSQL: " + msg);
    }
    PGresult* r = PQexec(c, sql.c_str());
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string msg = PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error("test PostgreSQL: " + msg);
}

}  // namespace

TestDatabase::TestDatabase(Backend backend) : backend_(backend) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    unsigned char raw[6];
    randombytes_buf(raw, sizeof raw);
    // Six random bytes make 12 hex digits, plus one place for the terminating zero.
    char hex[13];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    if (backend == Backend::sqlite) {
        dir_ = (std::filesystem::temp_directory_path() / (std::string("stavora-service-") + hex))
                   .string();
        std::filesystem::create_directories(dir_);
        file_ = dir_ + "/accounts.db";
    } else {
        url_ = postgres_url();
        if (url_.empty()) throw std::runtime_error("no test PostgreSQL server");
        schema_ = std::string("t_") + hex;
        // The name is lower-case letters, digits and an underscore, so it needs no quoting and
        // matches the search_path set in open().
        admin(url_, "CREATE SCHEMA " + schema_);
    }
}

// An exception leaving a destructor would end the test program, so a failed cleanup is swallowed
// and may leave the directory or schema behind.
TestDatabase::~TestDatabase() {
    try {
        if (backend_ == Backend::sqlite)
            std::filesystem::remove_all(dir_);
        else
            admin(url_, "DROP SCHEMA " + schema_ + " CASCADE");
    } catch (...) {
    }
}

std::unique_ptr<server::Database> TestDatabase::open(std::size_t pool) const {
    if (backend_ == Backend::sqlite)
        return std::make_unique<server::Database>(server::sqlite_factory(file_), pool);
    // Every connection of the pool works in the test's own schema.
    std::string sep = url_.find('?') == std::string::npos ? "?" : "&";
    return std::make_unique<server::Database>(
        server::postgres_factory(url_ + sep + "options=-csearch_path%3D" + schema_), pool);
}

LocalService::LocalService(Backend backend, server::ServiceOptions options, bool listen)
    : test_db_(std::make_shared<TestDatabase>(backend)),
      now_ns_(std::make_shared<std::atomic<long long>>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(
              std::chrono::system_clock::now().time_since_epoch())
              .count())) {
    build(options, listen);
}

// Shares the database and clock but builds its own service and log, like a second server process
// on the same data.
LocalService::LocalService(const LocalService& other, server::ServiceOptions options, bool listen)
    : test_db_(other.test_db_), now_ns_(other.now_ns_) {
    build(options, listen);
}

void LocalService::build(server::ServiceOptions options, bool listen) {
    db_ = test_db_->open();
    store_ = std::make_unique<server::AccountStore>(*db_);
    hasher_ = std::make_unique<server::PasswordHasher>(server::HashCost::test());
    auto now = now_ns_;
    service_ = std::make_unique<server::AccountService>(
        *store_, *hasher_, options,
        [now] {
            // The lambda holds its own shared pointer to the clock, so set_now() on any sharing
            // instance takes effect at the next reading.
            return std::chrono::system_clock::time_point(std::chrono::nanoseconds(now->load()));
        },
        [this](const std::string& line) {
            std::lock_guard lock(log_mu_);
            log_.push_back(line);
        });
    if (listen) {
        server::HttpServerOptions h;
        h.host = "127.0.0.1";
        h.port = 0;
        h.max_body = options.max_body;
        auto* svc = service_.get();
        http_ = std::make_unique<server::HttpServer>(
            h, [svc](const server::Request& r) { return svc->handle(r); },
            server::AccountService::is_slow,
            [this](const std::string& line) {
                std::lock_guard lock(log_mu_);
                log_.push_back(line);
            });
        http_->start();
    }
}

// Stops the server before any member is destroyed, since its handlers use the service and the log
// through plain pointers.
LocalService::~LocalService() {
    if (http_) http_->stop();
}

// Skips the socket, so it also works on an instance that does not listen. An empty body or token
// leaves its header out altogether.
server::Response LocalService::call(const std::string& method, const std::string& target,
                                    const std::string& body, const std::string& token,
                                    const std::string& client) const {
    server::Request r;
    r.method = method;
    r.target = target;
    r.body = body;
    r.client = client;
    if (!body.empty()) r.headers.emplace_back("Content-Type", "application/json");
    if (!token.empty()) r.headers.emplace_back("Authorization", "Bearer " + token);
    return service_->handle(r);
}

std::string LocalService::url() const {
    if (!http_) throw std::logic_error("this instance does not listen");
    return "http://127.0.0.1:" + std::to_string(http_->port());
}

std::chrono::system_clock::time_point LocalService::now() const {
    return std::chrono::system_clock::time_point(std::chrono::nanoseconds(now_ns_->load()));
}

void LocalService::set_now(std::chrono::system_clock::time_point t) {
    now_ns_->store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

// Returns a copy made under the lock, as server threads may still be adding lines.
std::vector<std::string> LocalService::log_lines() const {
    std::lock_guard lock(log_mu_);
    return log_;
}

}  // namespace stavora::test
