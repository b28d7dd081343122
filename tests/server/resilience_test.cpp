// The service under faults: a database that restarts or hangs, hashing workers that hang, a
// mail server that never answers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/platform/smtp_delivery.h"
#include "lib/hash_workers.h"
#include "lib/health.h"
#include "lib/mail_queue.h"
#include "local_service.h"
#include "private_postgres.h"

using namespace stavora;
using namespace stavora::server;
using Json = nlohmann::json;

namespace {

struct Lines {
    std::mutex mu;
    std::vector<std::string> lines;
    PasswordHasher::Log sink() {
        return [this](const std::string& l) {
            std::lock_guard lock(mu);
            lines.push_back(l);
        };
    }
    std::size_t count(const std::string& part) {
        std::lock_guard lock(mu);
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        });
    }
};

Request post(const std::string& path, const Json& body, const std::string& client = "127.0.0.1") {
    Request r;
    r.method = "POST";
    r.target = path;
    r.body = body.dump();
    r.client = client;
    r.headers.emplace_back("Content-Type", "application/json");
    return r;
}

Json account(const std::string& email) {
    return {{"first_name", "A"}, {"last_name", "B"},        {"gender", "x"},
            {"email", email},    {"password", "pw-123456"}, {"account_type", "Individual"}};
}

Json sign_in(const std::string& email) { return {{"email", email}, {"password", "pw-123456"}}; }

ServiceOptions no_limits() {
    ServiceOptions o;
    o.attempts.per_address = 0;
    o.attempts.per_client = 0;
    return o;
}

// The service over a PostgreSQL cluster of the test's own.
struct PgService {
    Lines log;
    std::unique_ptr<Database> db;
    std::unique_ptr<AccountStore> store;
    PasswordHasher hasher{HashCost::test(), 4};
    std::unique_ptr<AccountService> service;
    explicit PgService(const std::string& url, std::size_t pool) {
        db = std::make_unique<Database>(postgres_factory(url), pool);
        store = std::make_unique<AccountStore>(*db);
        service =
            std::make_unique<AccountService>(*store, hasher, no_limits(), nullptr, log.sink());
    }
};

}  // namespace

// After pg_ctl restart -m fast every pooled connection is stale: each is found dead and opened
// again before its next statement, so nothing fails. Under load, only requests whose
// statement was on its way at the restart may fail, as 503 "try again", and every
// acknowledged registration is there afterwards.
TEST(DatabaseRestart, CostsNoAnswers) {
    test::PrivatePostgres pg;
    if (pg.url().empty()) GTEST_SKIP() << "no PostgreSQL server installed";
    constexpr int kThreads = 8;
    PgService s(pg.url(), kThreads);
    for (int i = 0; i < kThreads; ++i)
        ASSERT_EQ(
            s.service->handle(post("/api/register", account("u" + std::to_string(i) + "@x.test")))
                .status,
            201);
    {
        // Every connection of the pool open at once.
        std::vector<Database::Lease> all;
        for (int i = 0; i < kThreads; ++i) all.push_back(s.db->acquire());
    }
    ASSERT_TRUE(pg.restart_fast());
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            auto r =
                s.service->handle(post("/api/login", sign_in("u" + std::to_string(i) + "@x.test")));
            if (r.status == 200)
                ++ok;
            else
                ADD_FAILURE() << r.status << " " << r.body;
        });
    for (auto& t : threads) t.join();
    threads.clear();
    EXPECT_EQ(ok, kThreads);

    // Registrations and sign-ins while the server restarts.
    std::atomic<bool> stop{false};
    std::atomic<int> done{0}, failed{0};
    std::mutex mu;
    std::vector<std::string> acknowledged;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; !stop; ++n) {
                std::string email =
                    "load" + std::to_string(t) + "-" + std::to_string(n) + "@x.test";
                auto r = s.service->handle(post("/api/register", account(email)));
                if (r.status == 201) {
                    std::lock_guard lock(mu);
                    acknowledged.push_back(email);
                    r = s.service->handle(post("/api/login", sign_in(email)));
                }
                if (r.status != 200 && r.status != 201) {
                    ++failed;
                    EXPECT_EQ(r.status, 503) << r.body;
                    EXPECT_EQ(Json::parse(r.body).value("error", ""), "try again");
                }
                ++done;
            }
        });
    auto wait_done = [&](int n) {
        for (int tries = 0; tries < 30000 && done < n; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    wait_done(100);
    int before = done;
    ASSERT_TRUE(pg.restart_fast());
    wait_done(before + 200);
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_GE(done, before + 200);
    // At most one request per thread was on its way when the server went.
    EXPECT_LE(failed, kThreads);
    if (failed > kThreads)
        for (std::size_t i = 0; i < s.log.lines.size() && i < 12; ++i)
            ADD_FAILURE() << s.log.lines[i];
    for (const auto& email : acknowledged)
        EXPECT_TRUE(s.store->find_by_email(email).has_value()) << email << " lost";
}

// 503 "database" while the server does not answer (stopped), "hashing" while every worker
// has been busy for the limit, and 200 again when each recovers.
TEST(Health, TellsWhichPartIsDown) {
    test::PrivatePostgres pg;
    if (pg.url().empty()) GTEST_SKIP() << "no PostgreSQL server installed";
    Database db(postgres_factory(pg.url()), 4);
    // A long deadline: the stopped workers stay as they are for the test.
    PasswordHasher hasher(HashCost::test(), 2, STAVORA_SERVICE_BIN, {std::chrono::seconds(60), {}});
    HealthCheck health(db, hasher);
    auto status = [&] {
        auto r = health.answer();
        return std::to_string(r.status) + " " + r.body;
    };
    EXPECT_EQ(status(), R"(200 {"status":"ok"})");

    pg.signal_all(SIGSTOP);
    EXPECT_EQ(status(), R"(503 {"status":"unavailable","reason":"database"})");
    EXPECT_EQ(status(), R"(503 {"status":"unavailable","reason":"database"})");
    pg.signal_all(SIGCONT);
    std::string s;
    for (int tries = 0; tries < 100 && (s = status()) != R"(200 {"status":"ok"})"; ++tries) {
    }
    EXPECT_EQ(s, R"(200 {"status":"ok"})");

    std::string h = hasher.hash("pw");
    auto pids = hasher.workers()->pids();
    for (pid_t p : pids) kill(p, SIGSTOP);
    std::vector<std::thread> held;
    for (std::size_t i = 0; i < pids.size(); ++i)
        held.emplace_back([&] { EXPECT_TRUE(hasher.verify(h, "pw")); });
    // Polled on the check's own clock: two seconds of no free worker.
    for (int tries = 0; tries < 100 && (s = status()).find("hashing") == std::string::npos; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(s, R"(503 {"status":"unavailable","reason":"hashing"})");
    for (pid_t p : pids) kill(p, SIGCONT);
    for (auto& t : held) t.join();
    EXPECT_EQ(status(), R"(200 {"status":"ok"})");
}

// Stopped workers miss the deadline: each is killed and replaced and its request answered by
// a new one, whether three of four hang or all of them.
TEST(HashWorkers, HungWorkersAreReplacedAtTheDeadline) {
    Lines log;
    PasswordHasher hasher(HashCost::test(), 4, STAVORA_SERVICE_BIN, {}, log.sink());
    EXPECT_GE(hasher.deadline(), std::chrono::seconds(2));
    std::string h = hasher.hash("right");
    for (std::size_t stopped : {3u, 4u}) {
        auto before = hasher.workers()->pids();
        // The last slots are the first taken, so every stopped one gets a request.
        for (std::size_t i = 0; i < stopped; ++i) kill(before[before.size() - 1 - i], SIGSTOP);
        std::vector<std::thread> threads;
        std::atomic<int> right{0};
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                if (hasher.verify(h, i % 2 ? "right" : "wrong") == (i % 2 == 1)) ++right;
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(right, 8);
        auto after = hasher.workers()->pids();
        for (std::size_t i = 0; i < stopped; ++i)
            EXPECT_EQ(std::count(after.begin(), after.end(), before[before.size() - 1 - i]), 0)
                << "still in use";
    }
    EXPECT_EQ(log.count("missed its deadline"), 7u);
}

// In threads nothing can be stopped: a hash past its deadline is logged and fails as
// Unavailable, which the service answers 503.
TEST(PasswordHasher, ThreadsReportAMissedDeadline) {
    Lines log;
    PasswordHasher hasher(HashCost::interactive(), 1, "", {std::chrono::milliseconds(1), {}},
                          log.sink());
    EXPECT_THROW(hasher.hash("pw"), Unavailable);
    EXPECT_EQ(log.count("past its deadline"), 1u);
}

namespace {

// A mail server that accepts connections and never says a word.
struct SilentServer {
    int fd = -1;
    unsigned short port = 0;
    std::atomic<int> accepted{0};
    std::mutex mu;
    std::vector<int> conns;
    std::thread t;
    SilentServer() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 64);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        t = std::thread([this] {
            for (;;) {
                int c = accept(fd, nullptr, nullptr);
                if (c < 0) return;
                ++accepted;
                std::lock_guard lock(mu);
                conns.push_back(c);
            }
        });
    }
    // Ends every connection, so senders still waiting fail at once.
    void close_all() {
        if (fd < 0) return;
        shutdown(fd, SHUT_RDWR);
        ::close(fd);
        fd = -1;
        t.join();
        std::lock_guard lock(mu);
        for (int c : conns) ::close(c);
    }
    ~SilentServer() { close_all(); }
};

SendMail smtp_to(unsigned short port) {
    SmtpAccount mail;
    mail.host = "127.0.0.1";
    mail.port = port;
    mail.user = "mailer@stavora.test";
    mail.timeout_ms = 60000;
    return [mail](const std::string& to, const std::string& subject, const std::string& body) {
        return smtp_deliver(mail, to, subject, body, std::time(nullptr));
    };
}

}  // namespace

// 40 reset requests to a mail server that never answers are each answered once the code is
// stored; another user signs in meanwhile. A full queue answers 503.
TEST(MailQueue, ASilentMailServerHoldsUpNoRequest) {
    SilentServer silent;
    {
        MailQueue queue(smtp_to(silent.port), 4, 1000);
        auto o = no_limits();
        o.send_mail = queue.sender();
        test::LocalService svc(test::Backend::sqlite, o, false);
        // Eight accounts, five requests each: the daily limit per address is not what is tried.
        for (int a = 0; a < 8; ++a)
            ASSERT_EQ(
                svc.handle(post("/api/register", account("reset" + std::to_string(a) + "@x.test")))
                    .status,
                201);
        ASSERT_EQ(svc.handle(post("/api/register", account("other@x.test"))).status, 201);
        for (int i = 0; i < 40; ++i) {
            auto r = svc.handle(post("/api/request_reset_code",
                                     Json{{"email", "reset" + std::to_string(i % 8) + "@x.test"}}));
            EXPECT_EQ(r.status, 200) << r.body;
        }
        // Answered while the mails still wait: at most one per mail thread has even begun.
        EXPECT_LE(silent.accepted, 4);
        EXPECT_GE(queue.waiting(), 36u);
        EXPECT_EQ(svc.handle(post("/api/login", sign_in("other@x.test"))).status, 200);
        silent.close_all();
    }

    SilentServer full_up;
    MailQueue small(smtp_to(full_up.port), 1, 3);
    auto o = no_limits();
    o.send_mail = small.sender();
    test::LocalService svc(test::Backend::sqlite, o, false);
    ASSERT_EQ(svc.handle(post("/api/register", account("reset@x.test"))).status, 201);
    int answered = 0;
    Response r;
    for (; answered < 10; ++answered) {
        r = svc.handle(post("/api/request_reset_code", Json{{"email", "reset@x.test"}}));
        if (r.status != 200) break;
    }
    // Three waiting, and one that its thread may already have taken.
    EXPECT_GE(answered, 3);
    EXPECT_LE(answered, 4);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(Json::parse(r.body).value("error", ""),
              "The reset code could not be mailed. Please try again later.");
    EXPECT_TRUE(std::any_of(r.headers.begin(), r.headers.end(),
                            [](auto& h) { return h.first == "Retry-After"; }));
    full_up.close_all();
}
