#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace stavora {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
    long status = 0;
    std::string body;
    HttpHeaders headers{};  // of the answer, names as received

    // The first header of that name, compared without regard to case; "" when absent.
    std::string header(const std::string& name) const;
};

// A failure of the connection itself: no connection, refused, time-out, broken answer.
class TransportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Sends one request; a JSON body is sent with Content-Type application/json.
    // Throws TransportError when no HTTP answer came; any status is a normal return.
    virtual HttpResponse request(const std::string& method, const std::string& url,
                                 const std::optional<std::string>& json_body,
                                 const HttpHeaders& headers = {}) = 0;
};

}  // namespace stavora
