// Two figures of the account service on loopback, on SQLite and (with a URL) on PostgreSQL:
//
// - the employee list of a company of 100,000 employees: the first page (limit 100), a page
//   near the end, and the whole list without a limit, median and p99 of repeated calls;
// - the two reset calls for an address with an account and for one without, at the real
//   password cost: medians of 10 each and how far apart they are (the mail is left out, as it
//   is sent after the answer).
//
//   stavora-service-figures-bench [--database-url URL] [--employees N] [--repeat N]
//
// The PostgreSQL URL may also come from STAVORA_TEST_DATABASE_URL; the run works in a schema
// of its own and drops it at the end.
#include <libpq-fe.h>
#include <unistd.h>

// clang-format off
#include <utility>  // before Asio 1.74, whose awaitable.hpp misses it
// clang-format on

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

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

using stavora::bench::Client;

// Times the account service through its HTTP interface and prints medians and p99s. main prepares
// a temporary folder, a store for SQLite and, given a URL, one for PostgreSQL in a schema made for
// the run. For each store it builds an Instance, whose server takes a free loopback port, and
// employee_list fills and queries it; reset_timing runs on SQLite alone, with a second Instance
// and database file. Samples come from timed_ms and are reduced by figures. A failed list call
// throws, which ends the measurements, and main then still drops the schema and removes the
// folder.
struct Figures {
    double median_ms = 0, p99_ms = 0;
};

// Takes the samples by value because it sorts them. The median is the element at size / 2, so for
// 10 samples it is the sixth smallest, not a mean of the middle two. The p99 index rounds down:
// 200 samples give index 198, the second largest, and 5 give index 4, the largest.
Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    // Without samples both figures stay 0; the indexing below needs at least one element.
    if (ms.empty()) return {};
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

template <typename F>
double timed_ms(F&& f) {
    // A steady clock, so that a change of the system time during the call cannot distort the
    // sample. An exception from `f` passes through and yields no sample.
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Runs one statement on a connection of its own, apart from the pools of the measured service,
// because the schema has to exist before the first pool connects and is dropped after the last one
// is gone.
void pg_admin(const std::string& url, const std::string& sql) {
    PGconn* c = PQconnectdb(url.c_str());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    // Drops the server's notices, such as the list of objects a DROP ... CASCADE takes along,
    // which libpq would otherwise print to stderr among the figures.
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PQclear(PQexec(c, sql.c_str()));
    PQfinish(c);
}

// The body for /api/register. With `seats` it asks for a company account of that many employees;
// without, for an individual one whose employees_number is an explicit null.
Json registration(const std::string& email, std::optional<long long> seats = {}) {
    return Json{{"first_name", "B"},
                {"last_name", "U"},
                {"gender", ""},
                {"email", email},
                {"password", "bench password"},
                {"account_type", seats ? "Corporal" : "Individual"},
                {"employees_number", seats ? Json(*seats) : Json(nullptr)}};
}

// One service with data of its own, the limits out of the way of the measurements.
struct Instance {
    // The order of these members matters: they are built from top to bottom and each later one is
    // handed earlier ones, the server's handler calling into `service`. Destruction runs the other
    // way round, so the server goes first and the database last.
    Database db;
    AccountStore store;
    PasswordHasher hasher;
    AccountService service;
    HttpServer server;
    Instance(Database::Factory f, HashCost cost)
        : db(std::move(f), 32),
          store(db),
          hasher(cost),
          service(store, hasher, options()),
          server(
              server_options(), [this](const Request& r) { return service.handle(r); },
              AccountService::is_slow) {
        // Started in the body, when the members the handler reaches through `this` are complete.
        server.start();
    }
    // Stops the server while the service, the store and the database it calls are still alive.
    ~Instance() { server.stop(); }
    static ServiceOptions options() {
        ServiceOptions o;
        // 0 turns a limit off; otherwise the repeated calls from one client address would soon be
        // refused and the refusals timed instead.
        o.attempts.per_address = 0;
        o.attempts.per_client = 0;
        // Takes the place of a mail server: the three arguments are ignored and nothing is sent.
        o.send_mail = [](const std::string&, const std::string&, const std::string&) {
            return std::string();
        };
        return o;
    }
    static HttpServerOptions server_options() {
        HttpServerOptions h;
        // Port 0 lets the system choose a free port, so runs can go side by side; the clients ask
        // `server.port()` for the real one.
        h.port = 0;
        return h;
    }
};

// Sets up one company through the API, adds its employees directly in the database, then times
// three shapes of the list call on one connection.
void employee_list(Instance& in, long long employees, int repeat) {
    Client c(in.server.port());
    c.post("/api/register", registration("corp@bench.test", employees));
    c.post("/api/login", {{"email", "corp@bench.test"}, {"password", "bench password"}});
    // The client keeps just the latest response, so the token must be taken from the sign-in's
    // body before another request replaces it.
    const std::string token = Json::parse(c.body())["token"];
    const long long corp = in.store.find_by_email("corp@bench.test")->id;
    {
        auto lease = in.db.acquire();
        with_transaction(*lease, [&] {
            // One statement creates the rows in the database itself instead of sending a
            // registration per employee. `g` counts from 1 to $2, so 3 employees become employee1
            // to employee3. The addresses are already in lower case, which is why email and
            // email_key can be the same text.
            lease->query(
                "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < $2) "
                "INSERT INTO accounts (email, password_hash, account_type, corporate_id, "
                "created_at, email_key) SELECT 'employee' || n || '@bench.test', 'h', "
                "'employee', $1, 0, 'employee' || n || '@bench.test' FROM g",
                {corp, employees});
            // The rows bypassed the service, so the company's count is set by hand, in the same
            // transaction as the rows it counts.
            lease->query("UPDATE accounts SET employee_count = $2 WHERE id = $1",
                         {corp, employees});
            return 0;
        });
        // After a bulk insert PostgreSQL's planner may still have statistics of a nearly empty
        // table; ANALYZE refreshes them before the queries are timed. It comes after the
        // transaction, so it sees the committed rows.
        if (in.db.dialect() == Dialect::postgres) lease->exec_script("ANALYZE accounts");
    }
    auto run = [&](const char* what, const Json& body, int n) {
        std::vector<double> ms;
        std::size_t bytes = 0;
        for (int i = 0; i < n; ++i)
            ms.push_back(timed_ms([&] {
                // A refused or broken call ends the run, as its time would otherwise enter the
                // figures as a fast answer.
                if (c.post("/api/get_employee_data", body, token) != 200)
                    throw std::runtime_error(std::string(what) + ": " + c.body());
            }));
        // The size of the last response alone, which is representative because the same request is
        // repeated.
        bytes = c.body().size();
        auto f = figures(ms);
        std::printf("  %-34s median %7.2f ms  p99 %7.2f ms  (%zu bytes, %d calls)\n", what,
                    f.median_ms, f.p99_ms, bytes, n);
    };
    Json first = {{"corporate_email", "corp@bench.test"}, {"limit", 100}};
    std::printf("employee list, %lld employees:\n", employees);
    run("first page (limit 100)", first, repeat);
    // The cursor of a page near the end: the id of an employee 100 from the last.
    auto lease = in.db.acquire();
    // Counting down from the highest id, OFFSET 100 skips the last 100 employees and picks the one
    // before them. With ids 2 to 100001 that is 99901, with 100 ids above it. At least 101
    // employees are needed for a row to be found.
    auto rows = lease->query(
        "SELECT id FROM accounts WHERE corporate_id = $1 ORDER BY id DESC LIMIT 1 OFFSET 100",
        {corp});
    Json last = first;
    last["after"] = std::to_string(as_int(rows.at(0).at(0)));
    run("page near the end (limit 100)", last, repeat);
    // Five calls are enough for a response this large; their p99 is simply the slowest one.
    run("whole list (no limit)", Json{{"corporate_email", "corp@bench.test"}}, 5);
}

// Compares the reset calls for registered and unregistered addresses. The two kinds alternate
// within each round, so that a slow drift of the machine falls on both alike.
void reset_timing(Instance& in) {
    Client c(in.server.port());
    const int n = 10;
    for (int i = 0; i < n; ++i)
        c.post("/api/register", registration("known" + std::to_string(i) + "@bench.test"));
    std::vector<double> known_req, unknown_req, known_ver, unknown_ver;
    // Overwritten in each round, so the statuses printed are those of the last one.
    int statuses[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        const std::string k = "known" + std::to_string(i) + "@bench.test";
        const std::string u = "nobody" + std::to_string(i) + "@bench.test";
        known_req.push_back(timed_ms([&] {
            statuses[0] = c.post("/api/request_reset_code", {{"email", k}});
        }));
        unknown_req.push_back(timed_ms([&] {
            statuses[1] = c.post("/api/request_reset_code", {{"email", u}});
        }));
        // Comes after this round's reset request for the same address, so the check with a wrong
        // code follows a requested reset.
        known_ver.push_back(timed_ms([&] {
            statuses[2] = c.post("/api/verify_reset_code", {{"email", k}, {"code", "WRONG1"}});
        }));
        unknown_ver.push_back(timed_ms([&] {
            statuses[3] = c.post("/api/verify_reset_code", {{"email", u}, {"code", "WRONG1"}});
        }));
    }
    auto line = [](const char* call, std::vector<double>& a, std::vector<double>& b, int sa,
                   int sb) {
        // The gap is relative to the slower median: 80 ms against 100 ms is 20 % apart.
        const double ka = figures(a).median_ms, kb = figures(b).median_ms;
        std::printf("  %-20s known %7.2f ms (%d)  unknown %7.2f ms (%d)  apart %5.1f %%\n", call,
                    ka, sa, kb, sb, 100.0 * std::abs(ka - kb) / std::max(ka, kb));
    };
    std::printf("reset calls, medians of %d (status):\n", n);
    line("request_reset_code", known_req, unknown_req, statuses[0], statuses[1]);
    line("verify_reset_code", known_ver, unknown_ver, statuses[2], statuses[3]);
}

}  // namespace

int main(int argc, char** argv) {
    std::string url;
    // Read before the arguments, so that --database-url replaces it.
    if (const char* u = std::getenv("STAVORA_TEST_DATABASE_URL")) url = u;
    long long employees = 100000;
    int repeat = 200;
    // Arguments are read in pairs of name and value; names not listed here are passed over.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--database-url") url = argv[i + 1];
        if (a == "--employees") employees = std::stoll(argv[i + 1]);
        if (a == "--repeat") repeat = std::stoi(argv[i + 1]);
    }
    // The process id keeps the files of parallel runs apart, as it does for the schema name below.
    const auto dir =
        std::filesystem::temp_directory_path() / ("stavora-figures-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::pair<std::string, Database::Factory>> stores;
    stores.emplace_back("SQLite", sqlite_factory((dir / "list.db").string()));
    std::vector<std::string> schemas;
    if (!url.empty()) {
        const std::string schema = "figures_" + std::to_string(getpid());
        pg_admin(url, "CREATE SCHEMA " + schema);
        schemas.push_back(schema);
        // The option is appended to a URL: after "?" when it has no query yet, after "&" when it
        // has one. %3D is the encoded "=" inside the value, so each connection starts with its
        // search_path set to the new schema and unqualified table names resolve there.
        const std::string sep = url.find('?') == std::string::npos ? "?" : "&";
        stores.emplace_back("PostgreSQL",
                            postgres_factory(url + sep + "options=-csearch_path%3D" + schema));
    }
    int status = 0;
    try {
        for (auto& [name, factory] : stores) {
            std::printf("== %s\n", name.c_str());
            {
                // The password cost is not part of the list figures, so the setup uses the cheap
                // one; the block closes this Instance before the next is built.
                Instance list(factory, HashCost::test());
                employee_list(list, employees, repeat);
            }
            if (name == "SQLite") {
                // A fresh database, without the employees of the list, and the interactive cost
                // that the service uses by default.
                Instance reset(sqlite_factory((dir / "reset.db").string()),
                               HashCost::interactive());
                reset_timing(reset);
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "figures bench: " << e.what() << "\n";
        status = 1;
    }
    // Runs after success and failure alike, when the Instances are already destroyed. A failing
    // drop is swallowed so that the folder is still removed and the status kept.
    for (auto& s : schemas) try {
            pg_admin(url, "DROP SCHEMA " + s + " CASCADE");
        } catch (...) {
        }
    std::filesystem::remove_all(dir);
    return status;
}
