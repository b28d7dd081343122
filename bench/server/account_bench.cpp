// Benchmark of the account service on loopback: sign-ins per second against the bound that
// the password hash sets (cores over one verification) with 8, 64 and 256 clients, and the
// latency of light calls (seat counts, employee lists) alone and while 64 clients sign in, on
// SQLite and (when a URL is given) on PostgreSQL, with each of the service's two hashers (helper
// processes running libsodium, libargon2 in threads) side by side. It first compares the hashers
// with libsodium's per-call allocation in threads on all cores.
//
//   stavora-account-bench [--seconds S] [--database-url URL] [--hash-cost NAME]
//                         [--hasher processes|threads]
//                         [--hash-only 1]   (prints the bound and stops)
// The PostgreSQL URL may also come from STAVORA_TEST_DATABASE_URL; the run works in a schema
// of its own and drops it at the end. --slow-nice N lowers the hashing workers' priority by N;
// with STAVORA_BENCH_MIXED_ONLY set, only the light calls beside 64 sign-ins run (to compare).
//
//   stavora-account-bench --target http://127.0.0.1:PORT [--tag NAME] [--clients N]
//                         [--bound R] [--seconds S]
// drives a service that runs apart (multi.sh: instances behind a load balancer): sign-ins of N
// clients against the bound R, then the races of the last free seat and of one address. It
// exits 1 when a request failed or a race broke.
#include <libpq-fe.h>
#include <sodium.h>

// clang-format off
#include <utility>  // before Asio 1.74, whose awaitable.hpp misses it
// clang-format on

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "bench_client.h"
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

// Against a balancer, the clients come from this many loopback addresses (127.0.0.2 on), as
// distinct clients do; 0: all from 127.0.0.1.
std::atomic<int> g_sources{0}, g_next_source{0};

// A client of the account bench: from the next of g_sources addresses when there are any.
class Client : public stavora::bench::Client {
  public:
    explicit Client(unsigned short port)
        : stavora::bench::Client(port, g_sources ? g_next_source++ % g_sources : -1) {}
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
                lat[c].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        });
    auto start = Clock::now();
    *end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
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
    Result r = load(threads, seconds,
                    [&](int) { return [&] { return hasher.verify(hash, "bench password"); }; });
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
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PQclear(PQexec(c, sql.c_str()));
    PQfinish(c);
}

Json registration(const std::string& email, const std::string& type = "Individual",
                  std::optional<int> seats = {}) {
    return Json{{"first_name", "B"},
                {"last_name", "U"},
                {"gender", ""},
                {"email", email},
                {"password", "bench password"},
                {"account_type", type},
                {"employees_number", seats ? Json(*seats) : Json(nullptr)},
                {"active", 0},
                {"available", seats ? Json(*seats) : Json(nullptr)}};
}

std::string sign_in_body(const std::string& email) {
    return Json{{"email", email}, {"password", "bench password"}}.dump();
}

// Accounts to sign in to, a corporate account with one employee; answers the corporate token.
std::string prepare(unsigned short port, const std::string& tag, int accounts) {
    std::vector<std::thread> reg;
    for (int i = 0; i < accounts; ++i)
        reg.emplace_back([&, i] {
            Client c(port);
            c.request(http::verb::post, "/api/register",
                      registration("user" + std::to_string(i) + "@" + tag).dump());
        });
    for (auto& t : reg) t.join();
    Client setup(port);
    setup.request(http::verb::post, "/api/register",
                  registration("corp@" + tag, "Corporal", 10).dump());
    if (setup.request(http::verb::post, "/api/login", sign_in_body("corp@" + tag)) != 200)
        throw std::runtime_error("the corporate account cannot sign in");
    std::string token = Json::parse(setup.body())["token"];
    setup.request(
        http::verb::post, "/api/create_employee",
        Json{{"email", "e1@" + tag}, {"password", "x"}, {"corporate_email", "corp@" + tag}}.dump(),
        token);
    return token;
}

Result sign_ins(unsigned short port, const std::string& tag, int clients, int accounts,
                double seconds) {
    return load(clients, seconds, [&](int c) {
        auto client = std::make_shared<Client>(port);
        std::string body = sign_in_body("user" + std::to_string(c % accounts) + "@" + tag);
        return
            [client, body] { return client->request(http::verb::post, "/api/login", body) == 200; };
    });
}

// Seat counts and employee lists in turn: the calls that must not wait for hashing.
Result light_calls(unsigned short port, const std::string& tag, const std::string& token,
                   int clients, double seconds) {
    return load(clients, seconds, [&, tag, token](int c) {
        auto client = std::make_shared<Client>(port);
        auto turn = std::make_shared<int>(c);
        std::string seats = "/api/user_data/corp@" + tag;
        std::string list = Json{{"corporate_email", "corp@" + tag}}.dump();
        return [client, turn, seats, list, token] {
            if ((*turn)++ % 2) return client->request(http::verb::get, seats, "", token) == 200;
            return client->request(http::verb::post, "/api/get_employee_data", list, token) == 200;
        };
    });
}

void print_sign_ins(const std::string& name, int clients, const Result& s, double bound) {
    std::printf(
        "%-10s %3d clients  sign-in     %7.1f /s  = %.2f of the bound %.1f /s  median %7.1f ms  "
        "p99 %7.1f ms  failures %lld\n",
        name.c_str(), clients, s.per_second, s.per_second / bound, bound, s.median_ms, s.p99_ms,
        s.failures);
}

void print_light(const std::string& name, const std::string& what, const Result& q) {
    std::printf("%-10s %s  light calls %7.1f /s  p50 %7.2f ms  p99 %7.2f ms  failures %lld\n",
                name.c_str(), what.c_str(), q.per_second, q.median_ms, q.p99_ms, q.failures);
}

// Sign-ins of `signers` clients while `light` other clients make light calls.
void mixed(const std::string& name, unsigned short port, const std::string& tag,
           const std::string& token, int signers, int light, int accounts, double seconds,
           double bound) {
    Result s, q;
    std::thread t([&] { s = sign_ins(port, tag, signers, accounts, seconds); });
    q = light_calls(port, tag, token, light, seconds);
    t.join();
    char what[64];
    std::snprintf(what, sizeof what, "%3d light + %3d signing in", light, signers);
    print_light(name, what, q);
    print_sign_ins(name, signers, s, bound);
}

int g_slow_nice = 0;

constexpr int kAccounts = 64;

ServiceOptions bench_options() {
    ServiceOptions opt;
    opt.attempts.per_address = 0;  // one machine asks for everything here
    opt.attempts.per_client = 0;
    return opt;
}

HttpServerOptions bench_server() {
    HttpServerOptions h;
    h.port = 0;
    h.slow_nice = g_slow_nice;
    return h;
}

// One service on loopback with data of its own, ready to be signed in to.
struct Instance {
    std::string name;
    Database db;
    AccountStore store;
    AccountService service;
    HttpServer server;
    unsigned short port = 0;
    std::string token;
    Instance(std::string n, Database::Factory factory, const PasswordHasher& hasher)
        : name(std::move(n)),
          db(std::move(factory), 128),
          store(db),
          service(store, hasher, bench_options()),
          server(
              bench_server(), [this](const Request& r) { return service.handle(r); },
              AccountService::is_slow) {
        server.start();
        port = server.port();
        token = prepare(port, "bench.test", kAccounts);
    }
};

// Every measurement runs on each instance in turn, so that a change in the machine's load
// between measurements does not pass for a difference between the instances.
void run_backends(const std::vector<std::unique_ptr<Instance>>& all, double seconds, double bound) {
    const std::string tag = "bench.test";
    auto each = [&](const std::function<void(Instance&)>& f) {
        for (auto& i : all) f(*i);
        std::fflush(stdout);
    };
    if (std::getenv("STAVORA_BENCH_MIXED_ONLY")) {
        each([&](Instance& i) {
            mixed(i.name, i.port, tag, i.token, 64, 8, kAccounts, seconds, bound);
        });
        return;
    }
    for (int clients : {8, 64, 256})
        each([&](Instance& i) {
            print_sign_ins(i.name, clients, sign_ins(i.port, tag, clients, kAccounts, seconds),
                           bound);
        });
    each([&](Instance& i) {
        print_light(i.name, " 64 light alone             ",
                    light_calls(i.port, tag, i.token, 64, seconds));
    });
    each([&](Instance& i) {
        mixed(i.name, i.port, tag, i.token, 64, 8, kAccounts, seconds, bound);
    });
    each([&](Instance& i) {
        mixed(i.name, i.port, tag, i.token, 64, 192, kAccounts, seconds, bound);
    });
}

// The races that must hold however many instances serve: the last free seat, one address.
bool races(unsigned short port, const std::string& tag) {
    Client setup(port);
    setup.request(http::verb::post, "/api/register",
                  registration("race-corp@" + tag, "Corporal", 3).dump());
    setup.request(http::verb::post, "/api/login", sign_in_body("race-corp@" + tag));
    std::string token = Json::parse(setup.body()).value("token", "");
    for (int i = 0; i < 2; ++i)
        setup.request(http::verb::post, "/api/create_employee",
                      Json{{"email", "early" + std::to_string(i) + "@" + tag},
                           {"password", "x"},
                           {"corporate_email", "race-corp@" + tag}}
                          .dump(),
                      token);
    auto race = [&](int n, const std::function<int(Client&, int)>& one) {
        std::atomic<int> created{0}, refused{0}, other{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                Client c(port);
                while (!go) std::this_thread::yield();
                int st = one(c, i);
                (st == 201 ? created : st == 409 ? refused : other)++;
            });
        go = true;
        for (auto& t : threads) t.join();
        return std::array<int, 3>{created.load(), refused.load(), other.load()};
    };
    auto seat = race(50, [&](Client& c, int i) {
        return c.request(http::verb::post, "/api/create_employee",
                         Json{{"email", "late" + std::to_string(i) + "@" + tag},
                              {"password", "x"},
                              {"corporate_email", "race-corp@" + tag}}
                             .dump(),
                         token);
    });
    setup.request(http::verb::post, "/api/get_employee_data",
                  Json{{"corporate_email", "race-corp@" + tag}}.dump(), token);
    auto listed = Json::parse(setup.body(), nullptr, false);
    auto same = race(20, [&](Client& c, int) {
        return c.request(http::verb::post, "/api/register", registration("same@" + tag).dump());
    });
    bool ok = seat[0] == 1 && seat[1] == 49 && seat[2] == 0 && listed.is_array() &&
              listed.size() == 3 && same[0] == 1 && same[1] == 19 && same[2] == 0;
    std::printf(
        "races: 50 creations for the last seat -> %d created, %d refused, %d other (%zu logins); "
        "20 registrations of one address -> %d created, %d refused, %d other: %s\n",
        seat[0], seat[1], seat[2], listed.is_array() ? listed.size() : 0, same[0], same[1], same[2],
        ok ? "hold" : "BROKEN");
    return ok;
}

// Drives a service that runs elsewhere on this machine (behind a load balancer, say).
int run_target(unsigned short port, const std::string& tag, int clients, double seconds,
               double bound) {
    const int accounts = 64;
    g_sources = 250;
    prepare(port, tag, accounts);
    Result s = sign_ins(port, tag, clients, accounts, seconds);
    print_sign_ins(tag, clients, s, bound);
    bool ok = races(port, tag);
    std::fflush(stdout);
    return ok && s.failures == 0 ? 0 : 1;
}

double sodium_verify_ms(const HashCost& cost) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, "bench password", 14, cost.opslimit, cost.memlimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return 0;
    std::vector<double> t;
    for (int i = 0; i < 7; ++i) {
        auto t0 = Clock::now();
        if (crypto_pwhash_str_verify(hash, "bench password", 14) != 0) return 0;
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

double sodium_parallel_per_s(const HashCost& cost, int threads, double seconds) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, "bench password", 14, cost.opslimit, cost.memlimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return 0;
    return load(threads, seconds,
                [&](int) {
                    return
                        [&] { return crypto_pwhash_str_verify(hash, "bench password", 14) == 0; };
                })
        .per_second;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    std::string url =
        std::getenv("STAVORA_TEST_DATABASE_URL") ? std::getenv("STAVORA_TEST_DATABASE_URL") : "";
    std::string cost_name = "interactive", target, tag = "target.test", only_hasher;
    int clients = 256;
    double bound = 0;
    bool hash_only = false;  // only the bound
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds")
            seconds = std::stod(argv[i + 1]);
        else if (a == "--database-url")
            url = argv[i + 1];
        else if (a == "--hash-cost")
            cost_name = argv[i + 1];
        else if (a == "--target")
            target = argv[i + 1];
        else if (a == "--tag")
            tag = argv[i + 1];
        else if (a == "--clients")
            clients = std::stoi(argv[i + 1]);
        else if (a == "--bound")
            bound = std::stod(argv[i + 1]);
        else if (a == "--slow-nice")
            g_slow_nice = std::stoi(argv[i + 1]);
        else if (a == "--hasher")
            only_hasher = argv[i + 1];
        else if (a == "--hash-only")
            hash_only = std::string(argv[i + 1]) == "1";
        else {
            std::cerr << "usage: stavora-account-bench [--seconds S] [--database-url URL] "
                         "[--hash-cost NAME]\n"
                         "       stavora-account-bench --target http://127.0.0.1:PORT [--tag NAME] "
                         "[--clients N]\n"
                         "                             [--bound SIGN-INS-PER-S] [--seconds S]\n";
            return 2;
        }
    }
    if (sodium_init() < 0) return 1;
    seconds = std::clamp(seconds, 0.5, 60.0);  // every run stays short
    if (!target.empty()) {
        // Loopback only: this drives load.
        const std::string prefix = "http://127.0.0.1:";
        if (target.rfind(prefix, 0) != 0) {
            std::cerr << "--target must be http://127.0.0.1:PORT\n";
            return 2;
        }
        return run_target(static_cast<unsigned short>(std::stoi(target.substr(prefix.size()))), tag,
                          std::clamp(clients, 1, 1024), seconds, bound > 0 ? bound : 1);
    }
    HashCost cost = HashCost::named(cost_name);
    // The two hashers of the service, compared within this one run.
    std::vector<std::pair<std::string, std::unique_ptr<PasswordHasher>>> hashers;
    if (only_hasher.empty() || only_hasher == "processes")
        hashers.emplace_back("processes",
                             std::make_unique<PasswordHasher>(cost, 0, STAVORA_SERVICE_BIN));
    if (only_hasher.empty() || only_hasher == "threads")
        hashers.emplace_back("threads", std::make_unique<PasswordHasher>(cost));
    if (hashers.empty()) {
        std::cerr << "--hasher is processes or threads\n";
        return 2;
    }
    unsigned cores = usable_cores();
    double ts = sodium_verify_ms(cost);
    // The bound: every core busy with libsodium's verification as fast as it runs alone.
    double limit = cores * 1000.0 / ts;
    std::printf("load average at start %.1f on %u cores\n", load_average(), cores);
    std::printf(
        "argon2id %s (ops %llu, %zu MiB): one verification in libsodium %.1f ms; %u cores -> bound "
        "%.1f "
        "sign-ins/s\n",
        cost_name.c_str(), cost.opslimit, cost.memlimit >> 20, ts, cores, limit);
    if (hash_only) return 0;
    for (auto& [name, h] : hashers)
        std::printf("  one verification, %-9s %.1f ms\n", name.c_str(), verify_ms(*h));
    for (int n : {static_cast<int>(cores), 64}) {
        for (auto& [name, h] : hashers) {
            double ours = parallel_verify_per_s(*h, n, seconds);
            std::printf("argon2id alone, %2d threads: %-9s %.1f /s = %.2f of the bound\n", n,
                        name.c_str(), ours, ours / limit);
        }
        double sodium = sodium_parallel_per_s(cost, std::min<int>(n, cores), seconds);
        std::printf(
            "argon2id alone, %2d threads: libsodium in threads of one process (%u) %.1f /s = "
            "%.2f\n",
            n, std::min<unsigned>(n, cores), sodium, sodium / limit);
    }
    std::fflush(stdout);
    auto dir =
        std::filesystem::temp_directory_path() / ("stavora-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    try {
        std::vector<std::unique_ptr<Instance>> all;
        for (auto& [name, h] : hashers)
            all.push_back(
                std::make_unique<Instance>("SQLite/" + name.substr(0, 4),
                                           sqlite_factory((dir / (name + ".db")).string()), *h));
        run_backends(all, seconds, limit);
    } catch (const std::exception& e) {
        std::cerr << "SQLite run failed: " << e.what() << "\n";
    }
    std::filesystem::remove_all(dir);

    if (url.empty()) {
        std::printf("PostgreSQL: skipped (no --database-url or STAVORA_TEST_DATABASE_URL)\n");
        return 0;
    }
    std::vector<std::string> schemas;
    try {
        std::vector<std::unique_ptr<Instance>> all;
        for (auto& [name, h] : hashers) {
            std::string schema = "bench_" + std::to_string(getpid()) + "_" + name;
            pg_admin(url, "CREATE SCHEMA " + schema);
            schemas.push_back(schema);
            std::string sep = url.find('?') == std::string::npos ? "?" : "&";
            all.push_back(std::make_unique<Instance>(
                "PG/" + name.substr(0, 4),
                postgres_factory(url + sep + "options=-csearch_path%3D" + schema), *h));
        }
        run_backends(all, seconds, limit);
    } catch (const std::exception& e) {
        std::cerr << "PostgreSQL run failed: " << e.what() << "\n";
    }
    for (auto& schema : schemas) try {
            pg_admin(url, "DROP SCHEMA " + schema + " CASCADE");
        } catch (...) {
        }
    return 0;
}
