/*
 * Sits in front of another HttpClient: request() stores its arguments in calls, then forwards
 * them, and a test reads them back from there.
 */
#pragma once
#include <mutex>
#include <vector>

#include "core/platform/http_client.h"

namespace stavora::test {

// Passes every request on to a real client and keeps what was asked.
class RecordingHttp : public HttpClient {
  public:
    struct Call {
        std::string method, url;
        std::optional<std::string> body;
        HttpHeaders headers;
        // The name must match in case too; an absent header gives an empty string.
        std::string header(const std::string& name) const {
            for (auto& [k, v] : headers)
                if (k == name) return v;
            return "";
        }
    };
    explicit RecordingHttp(HttpClient& inner) : inner_(inner) {}
    HttpResponse request(const std::string& method, const std::string& url,
                         const std::optional<std::string>& body,
                         const HttpHeaders& headers) override {
        // Recorded before forwarding, so a request whose inner call throws is still kept.
        calls.push_back({method, url, body, headers});
        return inner_.request(method, url, body, headers);
    }
    // Needs at least one recorded call.
    const Call& last() const { return calls.back(); }
    std::vector<Call> calls;

  private:
    // Not owned: the inner client must outlive this object.
    HttpClient& inner_;
};

}  // namespace stavora::test
