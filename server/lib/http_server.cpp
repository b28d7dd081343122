#include "http_server.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "client_address.h"
#include "log_escape.h"
#include "passwords.h"

namespace stavora::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {
class Session;
}

struct HttpServer::Impl {
    HttpServerOptions opt;
    Handler handler;
    IsSlow is_slow;
    Log log;
    std::size_t max_conn = 0;

    // Declared before the I/O context: sessions that it still holds unregister here when it goes.
    // A session stays listed until its destructor has taken the lock, so a listed pointer is
    // alive under the lock; no shared_ptr is made there, since letting the last one go would
    // run that destructor with the lock held.
    mutable std::mutex mu;
    std::condition_variable cv;
    std::list<Session*> sessions;
    bool accept_waiting = false;  // paused after an error or at the cap
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> accepted{0}, accept_errors{0}, evicted{0}, refused{0};
    AddressRanges trusted;
    // Open connections per client (under `mu`): the TCP peer's, or for a trusted proxy the
    // forwarded client of its latest request.
    std::unordered_map<std::string, std::size_t> per_client;
    bool refused_logged = false;
    // Orders connections by when they last answered (or opened): the lowest has waited longest.
    std::atomic<std::uint64_t> answer_seq{0};

    asio::io_context ioc;
    // The acceptor and its pause timer belong to one strand.
    asio::strand<asio::io_context::executor_type> accept_strand{ioc.get_executor()};
    tcp::acceptor acceptor{accept_strand};
    asio::steady_timer accept_timer{accept_strand};
    std::chrono::milliseconds backoff{0};
    bool error_logged = false, full_logged = false;
    // Keeps the I/O threads running while every request is on a worker (as when draining).
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::unique_ptr<asio::thread_pool> fast, slow, urgent;
    unsigned fast_n = 0, slow_n = 0;
    std::vector<std::thread> threads;
    bool started = false, stopped = false;

    void try_accept();
    void pause_accept(std::chrono::milliseconds d);
    void unregister(std::list<Session*>::iterator it, const std::string& counted);
    // Counts the connection for `to` instead of `from` (either may be ""); false, and nothing
    // changed, when `to` is at its cap.
    bool recount(const std::string& from, const std::string& to);
    // Slow requests that are not reserved: at most `shared_cap` on the slow threads at once.
    void post_shared(std::function<void()> task);
    std::mutex shared_mu;
    unsigned shared_running = 0, shared_cap = 0;
    std::deque<std::function<void()>> shared_waiting;
    // With the lock held. Sessions found are let go only after it is released, since their end
    // takes it.
    bool any_idle() const;
    std::weak_ptr<Session> take_oldest_idle();
    // On the accept strand.
    bool admit(tcp::socket& socket);
    void pause_at_cap();
    std::optional<tcp::socket> parked;  // accepted while every connection was busy
};

namespace {

// Hashing threads may yield to the quick ones when cores are short.
void lower_priority_once(int nice) {
    thread_local bool done = false;
    if (done || nice <= 0) return;
    done = true;
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), std::min(nice, 19));
}

class Session : public std::enable_shared_from_this<Session> {
  public:
    // answering: a keep-alive answer is being written; the next thing is the wait for a request.
    enum State { idle, reading, busy, answering, closing };

    // `peer`: the TCP peer's address; `counted`: the client this connection is counted for.
    Session(tcp::socket socket, HttpServer::Impl* srv, std::string peer, std::string counted)
        : stream_(std::move(socket)),
          srv_(srv),
          peer_(std::move(peer)),
          counted_(std::move(counted)),
          proxied_(srv->trusted.contains(peer_)) {}
    ~Session() { srv_->unregister(it_, counted_); }

    void start(std::list<Session*>::iterator it) {
        it_ = it;
        answered_at_ = ++srv_->answer_seq;
        asio::dispatch(stream_.get_executor(),
                       beast::bind_front_handler(&Session::wait, shared_from_this()));
    }

    State state() const { return state_.load(); }
    // Idle, about to be once its answer is out, or still sending the head or body: nothing
    // of it is in hand, so it may be closed to make room.
    bool waiting_for_request() const {
        State s = state_.load();
        return s == idle || s == answering || s == reading;
    }
    std::uint64_t answered_at() const { return answered_at_.load(); }

    bool mark_closing() {
        for (State expected : {idle, answering, reading})
            if (state_.compare_exchange_strong(expected, closing)) return true;
        return false;
    }

    // Closes the connection if it waits for a request; one in hand finishes first, and an
    // answer being written goes out whole (its end sees the mark and closes).
    void close_if_idle() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            if ((self->state_ == idle || self->state_ == closing) && !self->writing_)
                self->stream_.cancel();
        });
    }

  private:
    // Waits for the first bytes of the next request under the idle limit.
    void wait() {
        if (srv_->stopping) return close();
        // Chosen to make room meanwhile: that choice stands.
        if (!settle(idle)) return close();
        if (buffer_.size() > 0) return read();
        stream_.expires_after(srv_->opt.idle_timeout);
        stream_.async_read_some(buffer_.prepare(4096),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    if (ec) return self->close();
                                    self->buffer_.commit(n);
                                    self->read();
                                });
    }

    // Moves on from a state that others may mark as closing; false once they have.
    bool settle(State next) {
        State s = state_.load();
        while (s != closing)
            if (state_.compare_exchange_weak(s, next)) return true;
        return false;
    }

    // Reads the rest of the request under the header limit.
    void read() {
        if (!settle(reading)) return close();
        parser_.emplace();
        parser_->body_limit(srv_->opt.max_body);
        parser_->header_limit(16 * 1024);
        stream_.expires_after(srv_->opt.header_timeout);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&Session::on_read, shared_from_this()));
    }

    void on_read(beast::error_code ec, std::size_t) {
        // Closed to make room while it was still sending.
        if (!settle(busy)) return close();
        started_ = Clock::now();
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
        for (auto& f : msg)
            r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        r.body = std::move(msg.body());
        r.client = peer_;
        method_ = r.method;
        target_ = r.path();
        bool keep = msg.keep_alive();
        unsigned version = msg.version();
        if (proxied_) {
            std::vector<std::string> forwarded;
            auto lines = msg.equal_range("X-Forwarded-For");
            for (auto f = lines.first; f != lines.second; ++f) forwarded.emplace_back(f->value());
            r.client = forwarded_client(peer_, forwarded, srv_->trusted);
            if (!srv_->recount(counted_, r.client))
                return write({429, R"({"error":"Too many connections"})", {{"Retry-After", "1"}}},
                             false, version);
            counted_ = r.client;
        }
        dispatch(std::move(r), keep, version);
    }

    void dispatch(Request r, bool keep, unsigned version) {
        auto& o = srv_->opt;
        bool slow = srv_->is_slow && srv_->is_slow(r);
        bool urgent = o.urgent && o.urgent(r), reserved = slow && o.reserved && o.reserved(r);
        auto run = [self = shared_from_this(), r = std::move(r), keep, version, slow]() mutable {
            if (slow) lower_priority_once(self->srv_->opt.slow_nice);
            Response resp = self->srv_->handler(r);
            asio::post(self->stream_.get_executor(),
                       [self, resp = std::move(resp), keep, version]() mutable {
                           self->write(std::move(resp), keep, version);
                       });
        };
        if (urgent) return asio::post(*srv_->urgent, std::move(run));
        if (!slow) return asio::post(*srv_->fast, std::move(run));
        if (reserved) return asio::post(*srv_->slow, std::move(run));
        srv_->post_shared(std::move(run));
    }

    void write(Response resp, bool keep, unsigned version) {
        if (srv_->stopping) keep = false;
        res_ = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(resp.status), version);
        res_->set(http::field::content_type, "application/json");
        for (auto& [k, v] : resp.headers) res_->set(k, v);
        res_->keep_alive(keep);
        res_->body() = std::move(resp.body);
        res_->prepare_payload();
        // Logged before the answer leaves, so a line exists for every answer a client saw.
        if (srv_->log) {
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.1f ms", ms);
            srv_->log(log_escape(method_) + " " + log_escape(target_) + " " +
                      std::to_string(res_->result_int()) + " " + buf);
        }
        // The client may send its next request as soon as these bytes arrive, before on_write
        // runs: the connection counts as waiting from here, so that the one that has truly
        // waited longest is the one closed to make room.
        answered_at_ = ++srv_->answer_seq;
        if (res_->keep_alive()) state_ = answering;
        writing_ = true;
        stream_.expires_after(srv_->opt.idle_timeout);
        http::async_write(stream_, *res_,
                          beast::bind_front_handler(&Session::on_write, shared_from_this()));
    }

    void on_write(beast::error_code ec, std::size_t) {
        writing_ = false;
        if (ec || !res_->keep_alive()) return close();
        wait();
    }

    void close() {
        state_ = closing;
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<http::response<http::string_body>> res_;
    HttpServer::Impl* srv_;
    std::list<Session*>::iterator it_;
    std::atomic<State> state_{busy};
    std::atomic<std::uint64_t> answered_at_{0};
    bool writing_ = false;  // on the strand only
    std::string peer_, counted_;
    bool proxied_;
    std::string method_, target_;
    Clock::time_point started_;
};

}  // namespace

void HttpServer::Impl::unregister(std::list<Session*>::iterator it, const std::string& counted) {
    std::lock_guard lock(mu);
    sessions.erase(it);
    if (auto c = per_client.find(counted); c != per_client.end() && --c->second == 0)
        per_client.erase(c);
    if (sessions.empty()) cv.notify_all();
    // A freed descriptor ends a pause at once.
    if (accept_waiting && !stopping) asio::post(accept_strand, [this] { accept_timer.cancel(); });
}

bool HttpServer::Impl::recount(const std::string& from, const std::string& to) {
    if (from == to) return true;
    std::lock_guard lock(mu);
    std::size_t cap = opt.max_connections_per_client;
    if (!to.empty() && cap && per_client[to] >= cap) {
        ++refused;
        return false;
    }
    if (!to.empty()) ++per_client[to];
    if (auto c = per_client.find(from); c != per_client.end() && --c->second == 0)
        per_client.erase(c);
    return true;
}

void HttpServer::Impl::post_shared(std::function<void()> task) {
    std::function<void()> wrapped = [this, task = std::move(task)] {
        task();
        std::function<void()> next;
        {
            std::lock_guard lock(shared_mu);
            if (shared_waiting.empty()) {
                --shared_running;
                return;
            }
            next = std::move(shared_waiting.front());
            shared_waiting.pop_front();
        }
        // The slot passes to the next in line.
        asio::post(*slow, std::move(next));
    };
    std::lock_guard lock(shared_mu);
    if (shared_running >= shared_cap) return shared_waiting.push_back(std::move(wrapped));
    ++shared_running;
    asio::post(*slow, std::move(wrapped));
}

void HttpServer::Impl::pause_accept(std::chrono::milliseconds d) {
    accept_waiting = true;
    accept_timer.expires_after(d);
    accept_timer.async_wait([this](beast::error_code) {
        {
            std::lock_guard lock(mu);
            accept_waiting = false;
        }
        if (!stopping) try_accept();
    });
}

// Runs on the accept strand, with at most one accept or pause outstanding.
void HttpServer::Impl::try_accept() {
    if (stopping) return;
    if (parked) {
        if (!admit(*parked)) return pause_at_cap();
        parked.reset();
    }
    bool full;
    {
        std::lock_guard lock(mu);
        full = sessions.size() >= max_conn && !any_idle();
    }
    if (full) return pause_at_cap();
    acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open() || stopping) return;
        if (ec) {
            ++accept_errors;
            // Out of descriptors (or a dropped handshake): retrying at once only spins.
            backoff = backoff.count() ? std::min(backoff * 2, opt.accept_backoff * 32)
                                      : opt.accept_backoff;
            if (!error_logged && log)
                log("accept failed: " + ec.message() + "; pausing " +
                    std::to_string(backoff.count()) + " ms");
            error_logged = true;
            std::lock_guard lock(mu);
            pause_accept(backoff);
            return;
        }
        backoff = std::chrono::milliseconds(0);
        error_logged = false;
        socket.set_option(tcp::no_delay(true), ec);
        // Every connection became busy meanwhile: this one waits for the next to end.
        if (!admit(socket)) {
            parked.emplace(std::move(socket));
            return pause_at_cap();
        }
        try_accept();
    });
}

// Starts a session when there is room, making room by closing the connection that has waited
// longest for a request.
bool HttpServer::Impl::admit(tcp::socket& socket) {
    std::weak_ptr<Session> victim;
    std::list<Session*>::iterator it;
    std::shared_ptr<Session> s;
    beast::error_code ec;
    auto ep = socket.remote_endpoint(ec);
    std::string peer = ec ? std::string() : ep.address().to_string();
    if (auto c = canonical_address(peer)) peer = *c;
    // A proxy's connections count for the clients that its requests name.
    std::string counted = trusted.contains(peer) ? std::string() : peer;
    {
        std::lock_guard lock(mu);
        if (!counted.empty() && opt.max_connections_per_client &&
            per_client[counted] >= opt.max_connections_per_client) {
            ++refused;
            if (!refused_logged && log)
                log("connections from " + log_escape(peer) + " over the cap of " +
                    std::to_string(opt.max_connections_per_client) + ": refused");
            refused_logged = true;
            socket.close(ec);
            return true;
        }
        if (sessions.size() >= max_conn) {
            victim = take_oldest_idle();
            if (victim.expired()) return false;
        }
        full_logged = false;
        if (!counted.empty()) ++per_client[counted];
        s = std::make_shared<Session>(std::move(socket), this, peer, counted);
        it = sessions.insert(sessions.end(), s.get());
    }
    ++accepted;
    if (auto v = victim.lock()) {
        ++evicted;
        v->close_if_idle();
    }
    s->start(it);
    return true;
}

void HttpServer::Impl::pause_at_cap() {
    std::lock_guard lock(mu);
    if (!full_logged && log)
        log("connection limit reached (" + std::to_string(max_conn) + " open)");
    full_logged = true;
    // Until a connection ends; the timer only covers connections that end unseen.
    pause_accept(std::chrono::seconds(1));
}

bool HttpServer::Impl::any_idle() const {
    return std::any_of(sessions.begin(), sessions.end(),
                       [](Session* s) { return s->waiting_for_request(); });
}

std::weak_ptr<Session> HttpServer::Impl::take_oldest_idle() {
    // A candidate may take up a request between the look and the mark: then look again.
    for (std::size_t tries = 0; tries <= sessions.size(); ++tries) {
        Session* oldest = nullptr;
        for (Session* s : sessions)
            if (s->waiting_for_request() && (!oldest || s->answered_at() < oldest->answered_at()))
                oldest = s;
        if (!oldest) return {};
        // Marked at once, so that the next accept picks another one.
        if (oldest->mark_closing()) return oldest->weak_from_this();
    }
    return {};
}

HttpServer::HttpServer(HttpServerOptions options, Handler handler, IsSlow is_slow, Log log)
    : impl_(std::make_unique<Impl>()) {
    impl_->opt = std::move(options);
    impl_->handler = std::move(handler);
    impl_->is_slow = std::move(is_slow);
    impl_->log = std::move(log);
    unsigned cores = usable_cores();
    auto& o = impl_->opt;
    if (!o.io_threads) o.io_threads = std::clamp(cores / 4, 1u, 4u);
    impl_->fast_n = o.workers ? o.workers : std::max(8u, 2 * cores);
    // A few more than the hashes that run at once, so that a hash slot never waits for a
    // thread that is still at the database.
    impl_->slow_n = o.slow_workers ? o.slow_workers : cores + std::max(2u, cores / 4);
    impl_->max_conn = o.max_connections;
    impl_->trusted = AddressRanges::parse(o.trusted_proxies);
    impl_->shared_cap = o.shared_slow_cap ? std::min(o.shared_slow_cap, impl_->slow_n)
                                          : std::max(1u, impl_->slow_n * 3 / 4);
    if (!impl_->max_conn) {
        rlimit rl{};
        std::size_t fds =
            getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY ? rl.rlim_cur : 1024;
        impl_->max_conn = std::max<std::size_t>(16, fds / 4 * 3);
    }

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

HttpServer::Stats HttpServer::stats() const {
    Stats s;
    {
        std::lock_guard lock(impl_->mu);
        s.open_connections = impl_->sessions.size();
    }
    s.max_connections = impl_->max_conn;
    s.accepted = impl_->accepted;
    s.accept_errors = impl_->accept_errors;
    s.evicted = impl_->evicted;
    s.refused = impl_->refused;
    return s;
}

void HttpServer::start() {
    if (impl_->started) return;
    impl_->started = true;
    impl_->fast = std::make_unique<asio::thread_pool>(impl_->fast_n);
    impl_->slow = std::make_unique<asio::thread_pool>(impl_->slow_n);
    impl_->urgent = std::make_unique<asio::thread_pool>(2);
    impl_->work.emplace(impl_->ioc.get_executor());
    asio::post(impl_->accept_strand, [this] { impl_->try_accept(); });
    for (unsigned i = 0; i < impl_->opt.io_threads; ++i)
        impl_->threads.emplace_back([this] { impl_->ioc.run(); });
}

void HttpServer::stop() {
    auto& m = *impl_;
    if (!m.started || m.stopped) return;
    m.stopped = true;
    m.stopping = true;
    // No new connections from here on.
    std::promise<void> closed;
    asio::post(m.accept_strand, [&] {
        beast::error_code ec;
        m.acceptor.close(ec);
        m.accept_timer.cancel();
        m.parked.reset();
        closed.set_value();
    });
    closed.get_future().wait();
    std::vector<std::weak_ptr<Session>> open;
    {
        std::lock_guard lock(m.mu);
        for (Session* s : m.sessions) open.push_back(s->weak_from_this());
    }
    for (auto& w : open)
        if (auto s = w.lock()) s->close_if_idle();
    {
        // Requests in hand answer and their connections close; then the threads can go.
        std::unique_lock lock(m.mu);
        m.cv.wait_for(lock, m.opt.drain_timeout, [&] { return m.sessions.empty(); });
    }
    m.work.reset();
    m.ioc.stop();
    for (auto& t : m.threads) t.join();
    m.fast->join();
    m.slow->join();
    m.urgent->join();
}

}  // namespace stavora::server
