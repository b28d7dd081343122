#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "http_types.h"

namespace stavora::server {

struct HttpServerOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 5000;  // 0: any free port
    std::size_t max_body = 16 * 1024;
    std::chrono::seconds idle_timeout{30};
    unsigned io_threads = 0;    // 0: from the number of cores
    unsigned workers = 0;       // threads for quick requests
    unsigned slow_workers = 0;  // threads for requests that hash passwords
};

// The socket layer: HTTP/1.1 with keep-alive over Boost.Beast. It reads a request, hands it to
// the handler on a worker thread and writes the answer; a full listen queue of the system's
// size, so bursts of clients wait in the kernel rather than being refused.
class HttpServer {
public:
    using Handler = std::function<Response(const Request&)>;
    using IsSlow = std::function<bool(const Request&)>;
    using Log = std::function<void(const std::string&)>;

    // Binds and listens at once (throws std::system_error when the address is taken).
    HttpServer(HttpServerOptions options, Handler handler, IsSlow is_slow = nullptr, Log log = nullptr);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    unsigned short port() const;
    // Starts serving on background threads.
    void start();
    // Stops accepting, finishes the requests in hand and joins every thread.
    void stop();
    // Threads that serve requests (the database pool needs one connection for each).
    unsigned worker_count() const;

    struct Impl;  // opaque: keeps Boost out of this header

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace stavora::server
