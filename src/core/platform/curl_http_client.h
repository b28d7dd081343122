#pragma once
#include <chrono>

#include "core/platform/http_client.h"

namespace stavora {

// HttpClient over libcurl: one blocking request per call on the calling thread, no connection
// kept between calls. Exceeding either time limit, or an answer body larger than
// `max_body`, is a TransportError like any failed connection.
class CurlHttpClient : public HttpClient {
  public:
    explicit CurlHttpClient(std::chrono::milliseconds connect_timeout = std::chrono::seconds(5),
                            std::chrono::milliseconds total_timeout = std::chrono::seconds(10),
                            std::size_t max_body = 1024 * 1024);

    HttpResponse request(const std::string& method, const std::string& url,
                         const std::optional<std::string>& json_body,
                         const HttpHeaders& headers = {}) override;

  private:
    std::chrono::milliseconds connect_timeout_;
    std::chrono::milliseconds total_timeout_;
    std::size_t max_body_;
};

}  // namespace stavora
