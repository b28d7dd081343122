// stavora-account-service: the account service that the application signs in to.
#include <sodium.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "lib/config.h"
#include "lib/database.h"
#include "lib/http_server.h"
#include "lib/passwords.h"
#include "lib/service.h"
#include "lib/store.h"

using namespace stavora::server;

namespace {

std::mutex log_mu;

// One line on standard error, with the time in UTC. Never a password, token or body.
void log_line(const std::string& text) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char ts[32];
    std::strftime(ts, sizeof ts, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::lock_guard lock(log_mu);
    std::cerr << ts << ' ' << text << '\n' << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
    auto parsed = parse_config(argc, argv, [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    });
    if (auto* err = std::get_if<std::string>(&parsed)) {
        std::cerr << "stavora-account-service: " << *err << "\n\n" << usage();
        return 2;
    }
    Config cfg = std::get<Config>(parsed);
    if (cfg.help) {
        std::cout << usage();
        return 0;
    }
    if (sodium_init() < 0) {
        std::cerr << "stavora-account-service: libsodium could not be initialised\n";
        return 1;
    }

    // Signals are taken by the main thread alone; every thread started later inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        HttpServerOptions hopt;
        hopt.host = cfg.host;
        hopt.port = cfg.port;
        hopt.max_body = cfg.service.max_body;
        unsigned cores = usable_cores();
        hopt.workers = std::max(8u, 2 * cores);
        hopt.slow_workers = std::max(2u, cores);

        std::unique_ptr<Database> db;
        // One connection per worker thread at most, opened as they are needed.
        const std::size_t pool = hopt.workers + hopt.slow_workers;
        if (!cfg.database_url.empty()) {
            db = std::make_unique<Database>(postgres_factory(cfg.database_url), pool);
            log_line("storage: PostgreSQL");
        } else {
            std::filesystem::create_directories(cfg.data_dir);
            auto file = (std::filesystem::path(cfg.data_dir) / "accounts.db").string();
            db = std::make_unique<Database>(sqlite_factory(file), pool);
            log_line("storage: SQLite " + file);
        }
        AccountStore store(*db);
        PasswordHasher hasher(HashCost::named(cfg.hash_cost));
        AccountService service(store, hasher, cfg.service, nullptr, log_line);
        HttpServer server(
            hopt, [&](const Request& r) { return service.handle(r); }, AccountService::is_slow, log_line);
        server.start();
        std::cout << "Listening on http://" << (cfg.host.find(':') != std::string::npos ? "[" + cfg.host + "]" : cfg.host)
                  << ':' << server.port() << std::endl;

        int sig = 0;
        sigwait(&signals, &sig);
        log_line("stopping");
        server.stop();
    } catch (const std::exception& e) {
        std::cerr << "stavora-account-service: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
