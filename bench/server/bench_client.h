#pragma once
// The benches' HTTP client: one keep-alive connection to the service on loopback.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>  // before Asio 1.74, whose awaitable.hpp misses it

namespace stavora::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// One keep-alive connection, as one client. A broken connection counts as a failed request
// and is opened again for the next one.
class Client {
  public:
    // `source` >= 0 connects from 127.0.0.(2 + source), as a distinct client behind a
    // balancer; -1 from 127.0.0.1.
    explicit Client(unsigned short port, int source = -1)
        : port_(port), socket_(ioc_), source_(source) {}
    int request(http::verb verb, const std::string& target, const std::string& body,
                const std::string& token = "") {
        try {
            if (!socket_.is_open()) {
                if (source_ >= 0) {
                    socket_.open(asio::ip::tcp::v4());
                    socket_.bind({asio::ip::make_address_v4(0x7f000002u + source_), 0});
                }
                socket_.connect({asio::ip::make_address("127.0.0.1"), port_});
                socket_.set_option(asio::ip::tcp::no_delay(true));
            }
            http::request<http::string_body> req{verb, target, 11};
            req.set(http::field::host, "127.0.0.1");
            if (!body.empty()) req.set(http::field::content_type, "application/json");
            if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
            req.body() = body;
            req.prepare_payload();
            http::write(socket_, req);
            http::response<http::string_body> res;
            http::read(socket_, buffer_, res);
            last_body_ = std::move(res.body());
            if (!res.keep_alive()) reset();
            return res.result_int();
        } catch (const std::exception&) {
            reset();
            return 0;
        }
    }
    // The status of one POST of `body` as JSON; 0 when the connection broke.
    int post(const std::string& target, const nlohmann::json& body, const std::string& token = "") {
        return request(http::verb::post, target, body.dump(), token);
    }
    const std::string& body() const { return last_body_; }

  private:
    void reset() {
        beast::error_code ec;
        socket_.close(ec);
        buffer_.clear();
    }
    unsigned short port_;
    asio::io_context ioc_;
    asio::ip::tcp::socket socket_;
    int source_;
    beast::flat_buffer buffer_;
    std::string last_body_;
};

}  // namespace stavora::bench
