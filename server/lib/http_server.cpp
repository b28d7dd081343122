#include "http_server.h"
#include "log_escape.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <thread>

namespace stavora::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct HttpServer::Impl {
    HttpServerOptions opt;
    Handler handler;
    IsSlow is_slow;
    Log log;
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::unique_ptr<asio::thread_pool> fast, slow;
    unsigned fast_n = 0, slow_n = 0;
    std::vector<std::thread> threads;
    bool started = false, stopped = false;

    void accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, HttpServer::Impl* srv) : stream_(std::move(socket)), srv_(srv) {
        beast::error_code ec;
        auto ep = stream_.socket().remote_endpoint(ec);
        if (!ec) client_ = ep.address().to_string();
    }

    void start() {
        asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::read, shared_from_this()));
    }

private:
    void read() {
        parser_.emplace();
        parser_->body_limit(srv_->opt.max_body);
        parser_->header_limit(16 * 1024);
        stream_.expires_after(srv_->opt.idle_timeout);
        http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, std::size_t) {
        started_ = std::chrono::steady_clock::now();
        if (ec == http::error::body_limit) {
            method_ = std::string(parser_->get().method_string());
            target_ = std::string(parser_->get().target());
            return write({413, R"({"error":"Request body too large"})", {}}, false, 11);
        }
        if (ec && ec.category() == http::make_error_code(http::error::bad_target).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message) {
            method_ = "-";
            target_ = "-";
            return write({400, R"({"error":"Malformed request"})", {}}, false, 11);
        }
        if (ec) return close();

        auto& msg = parser_->get();
        Request r;
        r.method = std::string(msg.method_string());
        r.target = std::string(msg.target());
        for (auto& f : msg) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        r.body = std::move(msg.body());
        r.client = client_;
        method_ = r.method;
        target_ = r.path();
        bool keep = msg.keep_alive();
        unsigned version = msg.version();
        auto& pool = (srv_->is_slow && srv_->is_slow(r)) ? *srv_->slow : *srv_->fast;
        asio::post(pool, [self = shared_from_this(), r = std::move(r), keep, version]() mutable {
            Response resp = self->srv_->handler(r);
            asio::post(self->stream_.get_executor(), [self, resp = std::move(resp), keep, version]() mutable {
                self->write(std::move(resp), keep, version);
            });
        });
    }

    void write(Response resp, bool keep, unsigned version) {
        res_ = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(resp.status), version);
        res_->set(http::field::content_type, "application/json");
        for (auto& [k, v] : resp.headers) res_->set(k, v);
        res_->keep_alive(keep);
        res_->body() = std::move(resp.body);
        res_->prepare_payload();
        // Logged before the answer leaves, so a line exists for every answer a client saw.
        if (srv_->log) {
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.1f ms", ms);
            srv_->log(log_escape(method_) + " " + log_escape(target_) + " " + std::to_string(res_->result_int()) + " " + buf);
        }
        stream_.expires_after(srv_->opt.idle_timeout);
        http::async_write(stream_, *res_, beast::bind_front_handler(&Session::on_write, shared_from_this()));
    }

    void on_write(beast::error_code ec, std::size_t) {
        if (ec || !res_->keep_alive()) return close();
        read();
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<http::response<http::string_body>> res_;
    HttpServer::Impl* srv_;
    std::string client_;
    std::string method_, target_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace

void HttpServer::Impl::accept() {
    acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) {
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<Session>(std::move(socket), this)->start();
        }
        accept();
    });
}

HttpServer::HttpServer(HttpServerOptions options, Handler handler, IsSlow is_slow, Log log)
    : impl_(std::make_unique<Impl>()) {
    impl_->opt = std::move(options);
    impl_->handler = std::move(handler);
    impl_->is_slow = std::move(is_slow);
    impl_->log = std::move(log);
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    auto& o = impl_->opt;
    if (!o.io_threads) o.io_threads = std::clamp(cores / 4, 1u, 4u);
    impl_->fast_n = o.workers ? o.workers : std::max(8u, 2 * cores);
    impl_->slow_n = o.slow_workers ? o.slow_workers : std::max(2u, cores);

    tcp::resolver resolver(impl_->ioc);
    auto results = resolver.resolve(o.host, std::to_string(o.port),
                                    tcp::resolver::numeric_service | tcp::resolver::passive);
    tcp::endpoint ep = results.begin()->endpoint();
    auto& a = impl_->acceptor;
    a.open(ep.protocol());
    a.set_option(asio::socket_base::reuse_address(true));
    a.bind(ep);
    a.listen(asio::socket_base::max_listen_connections);
}

HttpServer::~HttpServer() { stop(); }

unsigned short HttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

unsigned HttpServer::worker_count() const { return impl_->fast_n + impl_->slow_n; }

void HttpServer::start() {
    if (impl_->started) return;
    impl_->started = true;
    impl_->fast = std::make_unique<asio::thread_pool>(impl_->fast_n);
    impl_->slow = std::make_unique<asio::thread_pool>(impl_->slow_n);
    impl_->accept();
    for (unsigned i = 0; i < impl_->opt.io_threads; ++i) impl_->threads.emplace_back([this] { impl_->ioc.run(); });
}

void HttpServer::stop() {
    if (!impl_->started || impl_->stopped) return;
    impl_->stopped = true;
    impl_->ioc.stop();
    for (auto& t : impl_->threads) t.join();
    beast::error_code ec;
    impl_->acceptor.close(ec);
    // Requests in hand finish on the workers; their answers go with the connections.
    impl_->fast->join();
    impl_->slow->join();
}

}  // namespace stavora::server
