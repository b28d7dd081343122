// Benchmark of the account service on loopback: sign-ins per second against the bound that
// the password hash sets, and the rate and latency of the seat-count call, with 8 and 64
// concurrent clients, on SQLite and (when a URL is given) on PostgreSQL.
//
//   stavora-account-bench [--seconds S] [--database-url URL] [--hash-cost NAME]
// The PostgreSQL URL may also come from STAVORA_TEST_DATABASE_URL; the run works in a schema
// of its own and drops it at the end.
#include <libpq-fe.h>
#include <sodium.h>

#include <algorithm>
#include <utility>  // before Asio 1.74, whose awaitable.hpp misses it
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "lib/database.h"
#include "lib/http_server.h"
#include "lib/passwords.h"
#include "lib/service.h"
#include "lib/store.h"

using namespace stavora::server;
using Json = nlohmann::json;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

namespace {

// One keep-alive connection, as one client.
class Client {
public:
    explicit Client(unsigned short port) : socket_(ioc_) {
        socket_.connect({asio::ip::make_address("127.0.0.1"), port});
        socket_.set_option(asio::ip::tcp::no_delay(true));
    }
    int request(http::verb verb, const std::string& target, const std::string& body, const std::string& token = "") {
        http::request<http::string_body> req{verb, target, 11};
        req.set(http::field::host, "127.0.0.1");
        if (!body.empty()) req.set(http::field::content_type, "application/json");
        if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
        req.body() = body;
        req.prepare_payload();
        http::write(socket_, req);
        http::response<http::string_body> res;
        http::read(socket_, buffer_, res);
        last_body_ = std::move(res.body());
        return res.result_int();
    }
    const std::string& body() const { return last_body_; }

private:
    asio::io_context ioc_;
    asio::ip::tcp::socket socket_;
    beast::flat_buffer buffer_;
    std::string last_body_;
};

struct Result {
    double per_second = 0;
    double median_ms = 0;
    double p99_ms = 0;
    long long failures = 0;
};

// `clients` threads run `one` in a loop for `seconds`; every call is one timed request.
template <typename Make>
Result load(int clients, double seconds, Make make) {
    std::vector<std::vector<double>> lat(clients);
    std::atomic<long long> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    auto end = std::make_shared<Clock::time_point>();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            auto one = make(c);
            while (!go) std::this_thread::yield();
            while (Clock::now() < *end) {
                auto t0 = Clock::now();
                if (!one()) ++failures;
                lat[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        });
    auto start = Clock::now();
    *end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    go = true;
    for (auto& t : threads) t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : lat) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Result r;
    r.failures = failures;
    r.per_second = (all.size() - failures) / elapsed;
    if (!all.empty()) {
        r.median_ms = all[all.size() / 2];
        r.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    return r;
}

double verify_ms(const PasswordHasher& hasher) {
    std::string hash = hasher.hash("bench password");
    std::vector<double> t;
    for (int i = 0; i < 15; ++i) {
        auto t0 = Clock::now();
        hasher.verify(hash, "bench password");
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Verifications per second with `threads` threads and nothing else: what the machine's cores
// and memory give argon2id at this cost.
double parallel_verify_per_s(const PasswordHasher& hasher, int threads, double seconds) {
    std::string hash = hasher.hash("bench password");
    Result r = load(threads, seconds, [&](int) { return [&] { return hasher.verify(hash, "bench password"); }; });
    return r.per_second;
}

double load_average() {
    double l = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = 0;
        std::fclose(f);
    }
    return l;
}

void pg_admin(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    PQclear(PQexec(c, sql.c_str()));
    PQfinish(c);
}

void run_backend(const std::string& name, Database::Factory factory, const HashCost& cost, double seconds,
                 double limit_per_s) {
    Database db(std::move(factory), 96);
    AccountStore store(db);
    PasswordHasher hasher(cost);
    ServiceOptions opt;
    opt.attempts.per_address = 0;  // one machine asks for everything here
    opt.attempts.per_client = 0;
    AccountService service(store, hasher, opt);
    HttpServerOptions h;
    h.port = 0;
    HttpServer server(h, [&](const Request& r) { return service.handle(r); }, AccountService::is_slow);
    server.start();
    unsigned short port = server.port();

    const int max_clients = 64;
    {
        std::vector<std::thread> reg;
        for (int i = 0; i < max_clients; ++i)
            reg.emplace_back([&, i] {
                Client c(port);
                Json b = {{"first_name", "B"}, {"last_name", "U"}, {"gender", ""},
                          {"email", "user" + std::to_string(i) + "@bench.test"}, {"password", "bench password"},
                          {"account_type", "Individual"}, {"employees_number", nullptr}, {"active", 0},
                          {"available", nullptr}};
                c.request(http::verb::post, "/api/register", b.dump());
            });
        for (auto& t : reg) t.join();
    }
    Client setup(port);
    setup.request(http::verb::post, "/api/register",
                  Json{{"first_name", "C"}, {"last_name", "O"}, {"gender", ""}, {"email", "corp@bench.test"},
                       {"password", "bench password"}, {"account_type", "Corporal"}, {"employees_number", 10},
                       {"active", 0}, {"available", 10}}
                      .dump());
    setup.request(http::verb::post, "/api/login", R"({"email":"corp@bench.test","password":"bench password"})");
    std::string token = Json::parse(setup.body())["token"];
    setup.request(http::verb::post, "/api/create_employee",
                  R"({"email":"e1@bench.test","password":"x","corporate_email":"corp@bench.test"})", token);

    for (int clients : {8, 64}) {
        Result s = load(clients, seconds, [&](int c) {
            auto client = std::make_shared<Client>(port);
            std::string body = Json{{"email", "user" + std::to_string(c) + "@bench.test"}, {"password", "bench password"}}.dump();
            return [client, body] { return client->request(http::verb::post, "/api/login", body) == 200; };
        });
        std::printf("%-10s %2d clients  sign-in     %8.1f /s  (%.0f%% of the hash bound %.1f /s)  median %7.2f ms  p99 %7.2f ms  failures %lld\n",
                    name.c_str(), clients, s.per_second, 100 * s.per_second / limit_per_s, limit_per_s, s.median_ms,
                    s.p99_ms, s.failures);
        Result q = load(clients, seconds, [&](int) {
            auto client = std::make_shared<Client>(port);
            return [client, &token] {
                return client->request(http::verb::get, "/api/user_data/corp@bench.test", "", token) == 200;
            };
        });
        std::printf("%-10s %2d clients  seat counts %8.1f /s  median %7.3f ms  p99 %7.3f ms  failures %lld\n",
                    name.c_str(), clients, q.per_second, q.median_ms, q.p99_ms, q.failures);
        std::fflush(stdout);
    }
    server.stop();
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    std::string url = std::getenv("STAVORA_TEST_DATABASE_URL") ? std::getenv("STAVORA_TEST_DATABASE_URL") : "";
    std::string cost_name = "interactive";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds") seconds = std::stod(argv[i + 1]);
        else if (a == "--database-url") url = argv[i + 1];
        else if (a == "--hash-cost") cost_name = argv[i + 1];
        else {
            std::cerr << "usage: stavora-account-bench [--seconds S] [--database-url URL] [--hash-cost NAME]\n";
            return 2;
        }
    }
    if (sodium_init() < 0) return 1;
    HashCost cost = HashCost::named(cost_name);
    PasswordHasher probe(cost);
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    double t = verify_ms(probe);
    double limit = cores * 1000.0 / t;
    std::printf("load average at start %.1f on %u cores\n", load_average(), cores);
    std::printf("argon2id %s (ops %llu, %zu MiB): one verification %.1f ms; %u cores -> bound %.1f sign-ins/s\n",
                cost_name.c_str(), cost.opslimit, cost.memlimit >> 20, t, cores, limit);
    for (int n : {8, 64})
        std::printf("argon2id alone, %2d threads (at most %u at once): %.1f verifications/s\n", n, cores,
                    parallel_verify_per_s(probe, n, seconds));

    auto dir = std::filesystem::temp_directory_path() / ("stavora-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    try {
        run_backend("SQLite", sqlite_factory((dir / "accounts.db").string()), cost, seconds, limit);
    } catch (const std::exception& e) {
        std::cerr << "SQLite run failed: " << e.what() << "\n";
    }
    std::filesystem::remove_all(dir);

    if (url.empty()) {
        std::printf("PostgreSQL: skipped (no --database-url or STAVORA_TEST_DATABASE_URL)\n");
        return 0;
    }
    std::string schema = "bench_" + std::to_string(getpid());
    try {
        pg_admin(url, "CREATE SCHEMA " + schema);
        std::string sep = url.find('?') == std::string::npos ? "?" : "&";
        run_backend("PostgreSQL", postgres_factory(url + sep + "options=-csearch_path%3D" + schema), cost, seconds,
                    limit);
    } catch (const std::exception& e) {
        std::cerr << "PostgreSQL run failed: " << e.what() << "\n";
    }
    try {
        pg_admin(url, "DROP SCHEMA " + schema + " CASCADE");
    } catch (...) {
    }
    return 0;
}
