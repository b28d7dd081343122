// stavora-account-service: the account service that the application signs in to.
#include <curl/curl.h>
#include <pthread.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <variant>

#include "core/platform/smtp_delivery.h"
#include "lib/config.h"
#include "lib/database.h"
#include "lib/hash_workers.h"
#include "lib/health.h"
#include "lib/http_server.h"
#include "lib/mail_queue.h"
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

// Every connection takes a descriptor: the soft limit (often 1024) goes up to the hard one.
void raise_descriptor_limit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == rl.rlim_max) return;
    rl.rlim_cur = rl.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) log_line("the descriptor limit could not be raised");
}

HttpServerOptions http_options(const Config& cfg) {
    HttpServerOptions hopt;
    hopt.host = cfg.host;
    hopt.port = cfg.port;
    hopt.max_body = cfg.service.max_body;
    unsigned cores = usable_cores();
    hopt.workers = std::max(8u, 2 * cores);
    hopt.slow_workers = cores + std::max(2u, cores / 4);
    hopt.max_connections_per_client = 64;
    hopt.trusted_proxies = cfg.trusted_proxies;
    // One hashing slot per core: the other hashing calls together take at most three
    // quarters of them, so that sign-ins always find one.
    hopt.reserved = [](const Request& r) { return r.method == "POST" && r.path() == "/api/login"; };
    hopt.shared_slow_cap = std::max(1u, cores * 3 / 4);
    hopt.urgent = HealthCheck::is_health_check;
    return hopt;
}

// The SQLite file in the data folder, or PostgreSQL when a URL is given.
std::unique_ptr<Database> open_database(const Config& cfg, std::size_t pool) {
    if (!cfg.database_url.empty()) {
        auto db = std::make_unique<Database>(postgres_factory(cfg.database_url), pool);
        log_line("storage: PostgreSQL");
        return db;
    }
    namespace fs = std::filesystem;
    fs::create_directories(cfg.data_dir);
    fs::permissions(cfg.data_dir, fs::perms::owner_all, fs::perm_options::replace);
    auto file = (fs::path(cfg.data_dir) / "accounts.db").string();
    // Files of an older run may have been made readable to others.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::error_code ec;
        if (fs::exists(file + suffix, ec))
            fs::permissions(file + suffix, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::replace, ec);
    }
    auto db = std::make_unique<Database>(sqlite_factory(file), pool);
    log_line("storage: SQLite " + file);
    return db;
}

// The queue that mails reset codes, none without a mail server; sets the service's sender.
std::unique_ptr<MailQueue> start_mail(Config& cfg) {
    if (cfg.smtp_host.empty()) {
        log_line("no mail server set: password reset by mail is not offered");
        return nullptr;
    }
    stavora::SmtpAccount mail;
    mail.host = cfg.smtp_host;
    mail.port = cfg.smtp_port;
    mail.user = cfg.smtp_user;
    mail.password = cfg.smtp_password;
    mail.ca_file = cfg.smtp_ca_file;
    // No request waits for it: the mail goes from a queue of its own.
    mail.timeout_ms = 60000;
    auto queue = std::make_unique<MailQueue>(
        [mail](const std::string& to, const std::string& subject, const std::string& body) {
            return stavora::smtp_deliver(mail, to, subject, body, std::time(nullptr));
        },
        4, 1000, log_line);
    cfg.service.send_mail = queue->sender();
    log_line("reset codes mailed through " + cfg.smtp_host + ":" + std::to_string(cfg.smtp_port));
    return queue;
}

void log_hashing(const Config& cfg, const PasswordHasher& hasher) {
    log_line("password hashing: " +
             std::string(cfg.hasher == "processes" ? "libsodium in " : "libargon2 in ") +
             std::to_string(usable_cores()) + " " + cfg.hasher + ", deadline " +
             std::to_string(hasher.deadline().count()) + " ms");
}

// Serves until one of `signals` arrives.
void serve(Config& cfg, const sigset_t& signals) {
    HttpServerOptions hopt = http_options(cfg);
    // One connection per worker thread at most, opened as they are needed.
    auto db = open_database(cfg, hopt.workers + hopt.slow_workers);
    AccountStore store(*db);
    // The helpers are this very program, whatever has become of its file since it started.
    PasswordHasher hasher(HashCost::named(cfg.hash_cost), 0,
                          cfg.hasher == "processes" ? "/proc/self/exe" : "", {}, log_line);
    log_hashing(cfg, hasher);
    auto mail_queue = start_mail(cfg);
    AccountService service(store, hasher, cfg.service, nullptr, log_line);
    HealthCheck health(*db, hasher);
    HttpServer server(
        hopt,
        [&](const Request& r) {
            if (auto h = health.intercept(r)) return *h;
            return service.handle(r);
        },
        [](const Request& r) { return route_hashes(r.method, r.path()); }, log_line);
    server.start();
    for (const auto& p : cfg.trusted_proxies) log_line("trusted proxy: " + p);
    std::cout << "Listening on http://"
              << (cfg.host.find(':') != std::string::npos ? "[" + cfg.host + "]" : cfg.host) << ':'
              << server.port() << std::endl;

    int sig = 0;
    sigwait(&signals, &sig);
    log_line("stopping");
    server.stop();
}

// The configuration, or the exit status when there is nothing to serve (help, version, errors).
std::variant<Config, int> read_config(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--version") {
            std::cout << "stavora-account-service " STAVORA_VERSION "\n";
            return 0;
        }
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
        std::cout << usage() << "  --version              print the version\n";
        return 0;
    }
    return cfg;
}

// Process-wide set-up before any thread starts; false when libsodium cannot start.
bool prepare_process() {
    // Files the service makes (the database and its journals) are the service user's alone.
    ::umask(077);
    raise_descriptor_limit();
    // libcurl's global set-up is not thread-safe.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (sodium_init() < 0) {
        std::cerr << "stavora-account-service: libsodium could not be initialised\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A hashing helper started by the service itself (HashWorkers): nothing else runs in it.
    if (argc == 2 && std::string(argv[1]) == kHashWorkerFlag) return run_hash_worker(3);
    auto read = read_config(argc, argv);
    if (auto* status = std::get_if<int>(&read)) return *status;
    Config cfg = std::get<Config>(read);
    if (!prepare_process()) return 1;

    // Signals are taken by the main thread alone; every thread started later inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        serve(cfg, signals);
    } catch (const std::exception& e) {
        std::cerr << "stavora-account-service: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
