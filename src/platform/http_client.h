#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace stavora {

struct HttpResponse {
    long status = 0;
    std::string body;
};

// A failure of the connection itself: no connection, refused, time-out, broken answer.
class TransportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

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
