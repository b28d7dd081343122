// The socket layer, with a plain handler: concurrency, keep-alive, limits, the request log.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <regex>
#include <thread>

#include "lib/http_server.h"
#include "platform/curl_http_client.h"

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

Response echo(const Request& r) { return {200, R"({"method":")" + r.method + R"(","size":)" + std::to_string(r.body.size()) + "}", {}}; }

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
        "POST /api/login?x=1 HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nContent-Length: 20\r\n\r\n"
        "{\"password\":\"hush\"}\n"
        "GET /api/user_data/a@b HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
    std::string out = raw_exchange(server.port(), req);
    EXPECT_NE(out.find(R"({"method":"POST","size":20})"), std::string::npos) << out;
    EXPECT_NE(out.find(R"({"method":"GET","size":0})"), std::string::npos) << out;
    server.stop();
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(log.lines[0], std::regex(R"(POST /api/login 200 [0-9.]+ ms)"))) << log.lines[0];
    EXPECT_TRUE(std::regex_match(log.lines[1], std::regex(R"(GET /api/user_data/a@b 200 [0-9.]+ ms)")))
        << log.lines[1];
}

TEST(HttpServer, RefusesOversizedAndMalformedRequests) {
    HttpServer server(loopback(), echo);
    server.start();
    std::string big = "POST /api/login HTTP/1.1\r\nHost: a\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'x');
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
