#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stavora::server {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string target;  // path and query, as received
    Headers headers;
    std::string body;
    std::string client;  // the peer's address

    // Header names compare without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // The target without its query.
    std::string path() const;
};

struct Response {
    int status = 200;
    std::string body;  // always JSON
    Headers headers;   // besides Content-Type
};

}  // namespace stavora::server
