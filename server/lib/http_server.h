#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http_types.h"

namespace stavora::server {

struct HttpServerOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 5000;  // 0: any free port
    std::size_t max_body = 16 * 1024;
    // A connection may wait this long for its next request.
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
    // Once its first bytes are in, a request must arrive whole within this (against slow senders).
    std::chrono::milliseconds header_timeout{std::chrono::seconds(5)};
    // Open connections at most (0: three quarters of the descriptor limit); past it the
    // connection that has waited longest for a whole request (idle, or sending slowly) is
    // closed, or new ones wait in the listen queue until one ends.
    std::size_t max_connections = 0;
    // Open connections per client at most (0: no cap): per TCP peer, and for the peers in
    // `trusted_proxies` per forwarded client once a request head names it.
    std::size_t max_connections_per_client = 0;
    // Balancers whose X-Forwarded-For names the client (CIDR ranges, IPv4 or IPv6).
    std::vector<std::string> trusted_proxies;
    // First pause after a failed accept (out of descriptors); doubles while failures go on.
    std::chrono::milliseconds accept_backoff{50};
    // How long stop() lets requests in flight finish.
    std::chrono::milliseconds drain_timeout{std::chrono::seconds(20)};
    unsigned io_threads = 0;    // 0: from the number of cores
    unsigned workers = 0;       // threads for quick requests
    unsigned slow_workers = 0;  // threads for requests that hash passwords
    int slow_nice = 0;          // added to the niceness of those threads (0..19)
    // Slow requests that may use every slow thread (sign-ins); the others together take at
    // most `shared_slow_cap` of them (0: three quarters).
    std::function<bool(const Request&)> reserved;
    unsigned shared_slow_cap = 0;
    // Requests answered on threads of their own, whatever the others do (health checks).
    std::function<bool(const Request&)> urgent;
};

// The socket layer: HTTP/1.1 with keep-alive over Boost.Beast. It reads a request, hands it to
// the handler on a worker thread and writes the answer; a full listen queue of the system's
// size, so bursts of clients wait in the kernel rather than being refused. Requests that
// hash passwords run on workers of their own, so that quick calls never queue behind them.
class HttpServer {
  public:
    using Handler = std::function<Response(const Request&)>;
    using IsSlow = std::function<bool(const Request&)>;
    using Log = std::function<void(const std::string&)>;

    // Binds and listens at once (throws std::runtime_error when the address is taken).
    HttpServer(HttpServerOptions options, Handler handler, IsSlow is_slow = nullptr,
               Log log = nullptr);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    unsigned short port() const;
    // Starts serving on background threads.
    void start();
    // Stops accepting, closes idle connections, lets the requests in flight finish and answer
    // (with Connection: close) within the drain time, and joins every thread.
    void stop();
    // Threads that serve requests (the database pool needs one connection for each).
    unsigned worker_count() const;

    struct Stats {
        std::size_t open_connections = 0;
        std::size_t max_connections = 0;
        std::uint64_t accepted = 0;
        std::uint64_t accept_errors = 0;
        std::uint64_t evicted = 0;  // idle or slow connections closed to make room
        std::uint64_t refused = 0;  // connections over a client's cap
    };
    Stats stats() const;

    struct Impl;  // opaque: keeps Boost out of this header

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace stavora::server
