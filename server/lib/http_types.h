#pragma once
#include <optional>
#include <stdexcept>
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
    // The client's address: the TCP peer's, or behind a trusted proxy the one it forwards.
    std::string client;

    // Header names compare without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // The target without its query.
    std::string path() const;
};

// Thrown under a request that may succeed when sent again (a full queue, a hung helper):
// logged with `what()` and answered 503 with `answer()` as the error text and a Retry-After.
class Unavailable : public std::runtime_error {
  public:
    explicit Unavailable(const std::string& why, std::string answer = "try again")
        : std::runtime_error(why), answer_(std::move(answer)) {}
    const std::string& answer() const { return answer_; }

  private:
    std::string answer_;
};

struct Response {
    int status = 200;
    std::string body;  // always JSON
    Headers headers;   // besides Content-Type
};

}  // namespace stavora::server
