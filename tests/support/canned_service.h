#pragma once
// A local HTTP service that answers what a test sets, for answers the real account service
// never gives (missing members, wrong types, text that is not JSON). Link PkgConfig::HTTPLIB.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace stavora::test {

class CannedService {
  public:
    struct Seen {
        std::string method, path, body, content_type, authorization;
    };

    // What every path answers until a test says otherwise.
    explicit CannedService(int status = 200, std::string body = "{}")
        : default_{status, std::move(body)} {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu_);
            seen_.push_back({req.method, req.path, req.body, req.get_header_value("Content-Type"),
                             req.get_header_value("Authorization")});
            const auto& [status, body] = answer_for(req.path);
            res.status = status;
            res.set_content(body, "application/json");
        };
        server_.Post(".*", handler);
        server_.Put(".*", handler);
        server_.Get(".*", handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~CannedService() {
        server_.stop();
        thread_.join();
    }

    // Every path without an answer of its own.
    void answer(int status, std::string body) {
        std::lock_guard lock(mu_);
        default_ = {status, std::move(body)};
    }
    // One path; a path ending in "/" stands for every path below it.
    void answer(const std::string& path, int status, std::string body) {
        std::lock_guard lock(mu_);
        answers_[path] = {status, std::move(body)};
    }
    Seen last() {
        std::lock_guard lock(mu_);
        return seen_.empty() ? Seen{} : seen_.back();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    const std::pair<int, std::string>& answer_for(const std::string& path) const {
        auto it = answers_.find(path);
        if (it != answers_.end()) return it->second;
        for (const auto& [key, value] : answers_)
            if (!key.empty() && key.back() == '/' && path.rfind(key, 0) == 0) return value;
        return default_;
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mu_;
    std::vector<Seen> seen_;
    std::pair<int, std::string> default_;
    std::map<std::string, std::pair<int, std::string>> answers_;
};

// A loopback port on which nothing listens: bound and let go again.
inline unsigned short closed_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

inline std::string closed_service_url() {
    return "http://127.0.0.1:" + std::to_string(closed_port());
}

}  // namespace stavora::test
