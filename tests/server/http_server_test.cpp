// The socket layer, with a plain handler: concurrency, keep-alive, limits, the request log.
#include "lib/http_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <filesystem>
#include <regex>
#include <thread>

#include "core/platform/curl_http_client.h"

using namespace stavora;
using namespace stavora::server;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

struct Logged {
    std::mutex mu;
    std::vector<std::string> lines;
    void add(const std::string& l) {
        std::lock_guard lock(mu);
        lines.push_back(l);
    }
};

HttpServerOptions loopback() {
    HttpServerOptions o;
    o.host = "127.0.0.1";
    o.port = 0;
    o.max_body = 1024;
    return o;
}

Response echo(const Request& r) {
    return {200,
            R"({"method":")" + r.method + R"(","size":)" + std::to_string(r.body.size()) + "}",
            {}};
}

// Sends raw bytes on one connection and reads answers until the server closes it.
std::string raw_exchange(unsigned short port, const std::string& bytes) {
    asio::io_context ioc;
    asio::ip::tcp::socket s(ioc);
    s.connect({asio::ip::make_address("127.0.0.1"), port});
    asio::write(s, asio::buffer(bytes));
    std::string out;
    beast::error_code ec;
    char buf[4096];
    for (;;) {
        std::size_t n = s.read_some(asio::buffer(buf), ec);
        out.append(buf, n);
        if (ec) break;
    }
    return out;
}

}  // namespace

// 64 clients at once, each with its own connection: every one is accepted and served while
// all the others are still waiting for their answers.
TEST(HttpServer, ServesSixtyFourClientsAtOnce) {
    constexpr int clients = 64;
    std::mutex mu;
    std::condition_variable cv;
    int arrived = 0;
    auto opt = loopback();
    opt.workers = clients;
    HttpServer server(opt, [&](const Request&) {
        std::unique_lock lock(mu);
        ++arrived;
        cv.notify_all();
        bool all = cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= clients; });
        return Response{all ? 200 : 503, "{}", {}};
    });
    server.start();
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/api/x";
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            CurlHttpClient client(std::chrono::seconds(5), std::chrono::seconds(30));
            try {
                if (client.request("POST", url, "{}").status == 200) ++ok;
            } catch (const TransportError&) {
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, clients);
}

TEST(HttpServer, KeepsConnectionsAliveAndLogsOneLinePerRequest) {
    Logged log;
    HttpServer server(loopback(), echo, nullptr, [&](const std::string& l) { log.add(l); });
    server.start();
    std::string req =
        "POST /api/login?x=1 HTTP/1.1\r\nHost: a\r\nContent-Type: "
        "application/json\r\nContent-Length: 20\r\n\r\n"
        "{\"password\":\"hush\"}\n"
        "GET /api/user_data/a@b HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    std::string out = raw_exchange(server.port(), req);
    EXPECT_NE(out.find(R"({"method":"POST","size":20})"), std::string::npos) << out;
    EXPECT_NE(out.find(R"({"method":"GET","size":0})"), std::string::npos) << out;
    server.stop();
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(log.lines[0], std::regex(R"(POST /api/login 200 [0-9.]+ ms)")))
        << log.lines[0];
    EXPECT_TRUE(
        std::regex_match(log.lines[1], std::regex(R"(GET /api/user_data/a@b 200 [0-9.]+ ms)")))
        << log.lines[1];
}

TEST(HttpServer, RefusesOversizedAndMalformedRequests) {
    HttpServer server(loopback(), echo);
    server.start();
    std::string big = "POST /api/login HTTP/1.1\r\nHost: a\r\nContent-Length: 5000\r\n\r\n" +
                      std::string(5000, 'x');
    std::string out = raw_exchange(server.port(), big);
    EXPECT_EQ(out.rfind("HTTP/1.1 413", 0), 0u) << out;
    EXPECT_NE(out.find("Request body too large"), std::string::npos);

    out = raw_exchange(server.port(), "NOT A REQUEST\r\n\r\n");
    EXPECT_EQ(out.rfind("HTTP/1.1 400", 0), 0u) << out;
}

TEST(HttpServer, StopsWithIdleClientsConnected) {
    HttpServer server(loopback(), echo);
    server.start();
    asio::io_context ioc;
    asio::ip::tcp::socket idle(ioc);
    idle.connect({asio::ip::make_address("127.0.0.1"), server.port()});
    server.stop();  // returns although the idle connection never sends anything
    SUCCEED();
}

TEST(HttpServer, RefusesAnAddressInUse) {
    HttpServer first(loopback(), echo);
    auto opt = loopback();
    opt.port = first.port();
    EXPECT_THROW(HttpServer(opt, echo), std::runtime_error);
}

namespace {

using tcp = asio::ip::tcp;

// A raw client connection whose blocking reads give up after 20 s, so a fault fails the test
// instead of hanging it.
struct RawClient {
    asio::io_context ioc;
    tcp::socket s{ioc};
    // `source`: the local address to connect from (any of 127.0.0.0/8 is this machine).
    explicit RawClient(unsigned short port, bool connect_now = true, const char* source = nullptr) {
        s.open(tcp::v4());
        if (source) s.bind({asio::ip::make_address(source), 0});
        if (connect_now) connect(port);
    }
    void connect(unsigned short port) { s.connect({asio::ip::make_address("127.0.0.1"), port}); }
    void send(const std::string& bytes) { asio::write(s, asio::buffer(bytes)); }
    // Reads until `until` appears or the server closes (then `closed`), 20 s at most.
    std::string read(const std::string& until = "") {
        std::string out;
        char buf[4096];
        for (;;) {
            pollfd p{s.native_handle(), POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) break;
            ssize_t n = ::recv(s.native_handle(), buf, sizeof buf, 0);
            if (n <= 0) {
                closed = true;
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
            if (!until.empty() && out.find(until) != std::string::npos) break;
        }
        return out;
    }
    // Whether anything (data or the close) has arrived, without waiting.
    bool anything_arrived() {
        pollfd p{s.native_handle(), POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    bool closed = false;
};

const std::string kGet = "GET /api/x HTTP/1.1\r\nHost: a\r\n\r\n";
const std::string kGetClose = "GET /api/x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";

// A handler that holds every request until the test lets them go.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    int inside = 0;
    bool open = false;
    Response pass(const Request&) {
        std::unique_lock lock(mu);
        ++inside;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
        return {200, R"({"ok":true})", {}};
    }
    void wait_inside(int n) {
        std::unique_lock lock(mu);
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside >= n; });
    }
    void release() {
        std::lock_guard lock(mu);
        open = true;
        cv.notify_all();
    }
};

}  // namespace

// A silent connection ends at the idle limit; one that began a request and stalls ends at the
// header limit, however long the idle limit is.
TEST(HttpServer, SlowAndSilentClientsLoseTheirConnectionsAtTheLimits) {
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::milliseconds idle, header;
        bool silent_closed, stalled_closed;
    };
    for (const Case& c : {Case{1h, 100ms, false, true}, Case{100ms, 1h, true, false}}) {
        auto opt = loopback();
        opt.idle_timeout = c.idle;
        opt.header_timeout = c.header;
        HttpServer server(opt, echo);
        server.start();
        RawClient silent(server.port()), stalled(server.port()), fine(server.port());
        stalled.send("GET /api/x HTTP/1.1\r\nHost: a\r\nX-Slow: ");
        fine.send(kGet);
        EXPECT_NE(fine.read("}").find("200 OK"), std::string::npos);
        RawClient& closing = c.stalled_closed ? stalled : silent;
        RawClient& staying = c.stalled_closed ? silent : stalled;
        closing.read();
        EXPECT_TRUE(closing.closed) << "the connection past its limit is closed";
        // A round trip on a new connection, then the other one must still be open.
        RawClient probe(server.port());
        probe.send(kGet);
        EXPECT_NE(probe.read("}").find("200 OK"), std::string::npos);
        EXPECT_FALSE(staying.anything_arrived());
    }
}

// At the cap, a new connection takes the place of the one idle longest; when every connection
// has a request in hand, the new one waits in the listen queue until one ends.
TEST(HttpServer, CapsOpenConnections) {
    auto opt = loopback();
    opt.max_connections = 2;
    {
        HttpServer server(opt, echo);
        server.start();
        RawClient oldest(server.port());
        oldest.send(kGet);
        oldest.read("}");
        RawClient newer(server.port());
        newer.send(kGet);
        newer.read("}");
        RawClient third(server.port());
        third.send(kGet);
        EXPECT_NE(third.read("}").find("200 OK"), std::string::npos);
        oldest.read();
        EXPECT_TRUE(oldest.closed);
        EXPECT_EQ(server.stats().evicted, 1u);
        newer.send(kGet);
        EXPECT_NE(newer.read("}").find("200 OK"), std::string::npos);
    }
    {
        Gate gate;
        auto o = opt;
        o.workers = 4;
        HttpServer server(o, [&](const Request& r) { return gate.pass(r); });
        server.start();
        RawClient a(server.port()), b(server.port());
        a.send(kGetClose);
        b.send(kGetClose);
        gate.wait_inside(2);
        RawClient waiting(server.port());
        waiting.send(kGet);
        EXPECT_EQ(server.stats().accepted, 2u);
        EXPECT_FALSE(waiting.anything_arrived());
        gate.release();
        EXPECT_NE(a.read().find("200 OK"), std::string::npos);
        EXPECT_NE(waiting.read("}").find("200 OK"), std::string::npos);
        EXPECT_EQ(server.stats().evicted, 0u);
    }
}

// Out of descriptors, the acceptor pauses instead of failing again at once, and takes the
// waiting connection as soon as a descriptor is free again.
TEST(HttpServer, AcceptPausesWhileOutOfDescriptors) {
    std::mutex mu;
    std::condition_variable cv;
    int accept_failures = 0;
    auto opt = loopback();
    opt.accept_backoff = std::chrono::hours(1);  // only a freed descriptor ends the pause
    HttpServer server(opt, echo, nullptr, [&](const std::string& line) {
        if (line.rfind("accept failed", 0) != 0) return;
        std::lock_guard lock(mu);
        ++accept_failures;
        cv.notify_all();
    });
    server.start();
    auto keeper = std::make_unique<RawClient>(server.port());
    keeper->send(kGet);
    keeper->read("}");

    // The client's socket exists before the limit, so only the server's accept lacks a descriptor.
    auto last = std::make_unique<RawClient>(server.port(), false);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> fillers;
    struct Restore {
        rlimit saved;
        std::vector<int>& fillers;
        void now() {
            setrlimit(RLIMIT_NOFILE, &saved);
            for (int fd : fillers) close(fd);
            fillers.clear();
        }
        ~Restore() { now(); }
    } restore{saved, fillers};
    // Every descriptor below the new limit taken.
    int highest = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(e.path().filename().string()));
    for (int fd = 0; fd <= highest; ++fd)
        if (fcntl(fd, F_GETFD) == -1) fillers.push_back(dup(0));
    rlimit low = saved;
    low.rlim_cur = highest + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    last->connect(server.port());
    last->send(kGet);
    {
        std::unique_lock lock(mu);
        ASSERT_TRUE(
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return accept_failures > 0; }));
    }
    keeper->send(kGet);
    keeper->read("}");
    EXPECT_EQ(server.stats().accept_errors, 1u) << "the acceptor tried again without pausing";
    EXPECT_FALSE(last->anything_arrived());

    restore.now();
    keeper.reset();  // its end frees a descriptor and ends the pause
    EXPECT_NE(last->read("}").find("200 OK"), std::string::npos);
    EXPECT_EQ(server.stats().accept_errors, 1u);
}

// Stopping (as on SIGTERM): no new connections, idle ones close, and a request in hand still
// gets its answer, with the connection closed after it.
TEST(HttpServer, StopLetsRequestsInFlightFinish) {
    Gate gate;
    HttpServer server(loopback(), [&](const Request& r) { return gate.pass(r); });
    server.start();
    unsigned short port = server.port();
    RawClient busy(port), idle(port);
    busy.send(kGet);
    gate.wait_inside(1);
    std::thread stopper([&] { server.stop(); });
    idle.read();
    EXPECT_TRUE(idle.closed);
    asio::io_context ioc;
    tcp::socket late(ioc);
    beast::error_code ec;
    late.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    EXPECT_EQ(ec, asio::error::connection_refused);
    gate.release();
    std::string out = busy.read();
    EXPECT_EQ(out.rfind("HTTP/1.1 200 OK", 0), 0u) << out;
    EXPECT_NE(out.find("Connection: close"), std::string::npos) << out;
    EXPECT_TRUE(busy.closed);
    stopper.join();
}

namespace {

// A GET whose answer names the client the server saw, sent with the given X-Forwarded-For.
std::string client_seen(unsigned short port, const char* source, const std::string& forwarded) {
    RawClient c(port, true, source);
    c.send("GET /api/x HTTP/1.1\r\nHost: a\r\n" +
           (forwarded.empty() ? "" : "X-Forwarded-For: " + forwarded + "\r\n") +
           "Connection: close\r\n\r\n");
    std::string out = c.read();
    auto at = out.find("\r\n\r\n");
    return at == std::string::npos ? out : out.substr(at + 4);
}

Response tell_client(const Request& r) { return {200, r.client, {}}; }

}  // namespace

// Only a trusted balancer's X-Forwarded-For names the client; anyone else's is ignored.
TEST(HttpServer, ForwardedClientOnlyFromTrustedProxies) {
    auto opt = loopback();
    opt.trusted_proxies = {"127.0.0.1/32"};
    HttpServer server(opt, tell_client);
    server.start();
    EXPECT_EQ(client_seen(server.port(), "127.0.0.1", "9.9.9.9"), "9.9.9.9");
    EXPECT_EQ(client_seen(server.port(), "127.0.0.1", "6.6.6.6, 9.9.9.9"), "9.9.9.9");
    EXPECT_EQ(client_seen(server.port(), "127.0.0.1", ""), "127.0.0.1");
    EXPECT_EQ(client_seen(server.port(), "127.0.0.2", "9.9.9.9"), "127.0.0.2");

    HttpServer plain(loopback(), tell_client);
    plain.start();
    EXPECT_EQ(client_seen(plain.port(), "127.0.0.1", "9.9.9.9"), "127.0.0.1");
}

// One peer holds at most its cap of connections; others are unaffected. A trusted balancer is
// not capped as a peer: the clients it forwards are, once their request heads name them.
TEST(HttpServer, CapsConnectionsPerClient) {
    auto opt = loopback();
    opt.max_connections_per_client = 4;
    opt.trusted_proxies = {"127.0.0.1"};
    HttpServer server(opt, tell_client);
    server.start();
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawClient>(server.port(), true, "127.0.0.2"));
        held.back()->send(kGet);
        EXPECT_NE(held.back()->read("127.0.0.2").find("200 OK"), std::string::npos);
    }
    RawClient fifth(server.port(), true, "127.0.0.2");
    fifth.send(kGet);
    EXPECT_EQ(fifth.read().find("HTTP/1.1"), std::string::npos);
    EXPECT_TRUE(fifth.closed);
    EXPECT_EQ(client_seen(server.port(), "127.0.0.3", ""), "127.0.0.3");
    EXPECT_EQ(server.stats().refused, 1u);

    // Through the balancer: six connections of six clients, then one client's fifth.
    std::vector<std::unique_ptr<RawClient>> proxied;
    auto through = [&](const std::string& client) {
        proxied.push_back(std::make_unique<RawClient>(server.port(), true, "127.0.0.1"));
        proxied.back()->send("GET /api/x HTTP/1.1\r\nHost: a\r\nX-Forwarded-For: " + client +
                             "\r\n\r\n");
        return proxied.back()->read("\r\n\r\n");
    };
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(through("198.51.100." + std::to_string(i)).find("200 OK"), std::string::npos);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(through("198.51.100.0").find("200 OK"), std::string::npos);
    std::string over = through("198.51.100.0");
    EXPECT_EQ(over.rfind("HTTP/1.1 429", 0), 0u) << over;
    EXPECT_NE(through("198.51.100.9").find("200 OK"), std::string::npos);

    // A connection that ends frees its place.
    held.pop_back();
    bool served = false;
    for (int tries = 0; tries < 200 && !served; ++tries)
        served = client_seen(server.port(), "127.0.0.2", "") == "127.0.0.2";
    EXPECT_TRUE(served);
}

// At the cap, connections still sending their request (slowly) make room as idle ones do:
// a new client is served at once instead of waiting behind them.
TEST(HttpServer, SlowSendersMakeRoomAtTheCap) {
    using namespace std::chrono_literals;
    auto opt = loopback();
    opt.max_connections = 4;
    opt.header_timeout = 1h;
    opt.idle_timeout = 1h;
    HttpServer server(opt, echo);
    server.start();
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<RawClient>(server.port()));
        slow.back()->send("GET /api/x HTTP/1.1\r\nHost: a\r\nX-Slow: ");
    }
    // Every one of them is in before the new one comes.
    for (int tries = 0; tries < 2000 && server.stats().accepted < 4; ++tries)
        std::this_thread::yield();
    RawClient fine(server.port());
    fine.send(kGet);
    EXPECT_NE(fine.read("}").find("200 OK"), std::string::npos);
    EXPECT_EQ(server.stats().evicted, 1u);
    slow.front()->read();
    EXPECT_TRUE(slow.front()->closed) << "the one that began first made room";
    for (std::size_t i = 1; i < slow.size(); ++i) EXPECT_FALSE(slow[i]->anything_arrived());
}

// Slow calls other than the reserved ones (sign-ins) take at most their share of the slow
// threads, so a sign-in finds a thread while they hold all they may.
TEST(HttpServer, ReservedCallsKeepTheirShareOfSlowThreads) {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> inside;
    bool open = false;
    auto opt = loopback();
    opt.slow_workers = 4;
    opt.shared_slow_cap = 3;
    opt.reserved = [](const Request& r) { return r.path() == "/api/login"; };
    HttpServer server(
        opt,
        [&](const Request& r) {
            std::unique_lock lock(mu);
            inside.push_back(r.path());
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
            return Response{200, "{}", {}};
        },
        [](const Request& r) { return r.method == "POST"; });
    server.start();
    auto post = [&](const std::string& path) {
        auto c = std::make_unique<RawClient>(server.port());
        c->send("POST " + path + " HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n");
        return c;
    };
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 5; ++i) clients.push_back(post("/api/register"));
    {
        std::unique_lock lock(mu);
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside.size() >= 3; });
    }
    clients.push_back(post("/api/login"));
    {
        std::unique_lock lock(mu);
        EXPECT_TRUE(
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return inside.size() >= 4; }));
        EXPECT_EQ(inside.back(), "/api/login");
        EXPECT_EQ(std::count(inside.begin(), inside.end(), "/api/register"), 3)
            << inside.size() << " " << inside.front();
        open = true;
        cv.notify_all();
    }
    for (auto& c : clients) EXPECT_NE(c->read("}").find("200 OK"), std::string::npos);
}
