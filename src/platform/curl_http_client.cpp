/*
 * Performs one blocking HTTP exchange per call through libcurl. Each request() builds its own
 * handle, header list and body buffer and frees them on every way out, exceptions included; calls
 * have in common only the two time-outs and the one-time library setup made by the first
 * constructor.
 */
#include "platform/curl_http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace stavora {

namespace {

// libcurl may deliver one body in several pieces, hence the append. Returning a count other than
// the one given would make libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

CurlHttpClient::CurlHttpClient(std::chrono::milliseconds connect_timeout, std::chrono::milliseconds total_timeout)
    : connect_timeout_(connect_timeout), total_timeout_(total_timeout) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse CurlHttpClient::request(const std::string& method, const std::string& url,
                                     const std::optional<std::string>& json_body, const HttpHeaders& headers) {
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) throw TransportError("cannot start an HTTP request");
    CURL* c = curl.get();

    std::unique_ptr<curl_slist, SlistDeleter> list;
    auto add = [&](const std::string& line) {
        curl_slist* l = curl_slist_append(list.get(), line.c_str());
        if (!l) throw TransportError("out of memory");
        // Appending to a non-empty list returns the same head pointer, so ownership is given up
        // before reset(), which would otherwise free the list just extended. When the append
        // fails, the old list is still owned and gets freed.
        list.release();
        list.reset(l);
    };
    if (json_body) add("Content-Type: application/json");
    // No "Expect: 100-continue" round trip before the body.
    add("Expect:");
    for (auto& [name, value] : headers) add(name + ": " + value);

    std::string body;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // This changes only the method word. Setting POSTFIELDS below is what makes libcurl send a
    // body, so a PUT with JSON goes out as PUT.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "GET") curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    if (json_body) {
        // libcurl keeps the pointer without copying, so the body must stay alive until the
        // transfer ends. The explicit size keeps a body containing zero bytes whole.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, json_body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body->size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout_.count()));
    // Time-outs without signals, so calls are safe on any thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");

    CURLcode rc = curl_easy_perform(c);
    // CURLOPT_FAILONERROR is not set, so a 404 still gives CURLE_OK and returns below. A time-out
    // halfway through the body lands here, and the part received is discarded.
    if (rc != CURLE_OK) {
        // The buffer holds the more specific text but can be left empty, in which case the generic
        // text for the code is used.
        std::string reason = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        throw TransportError(method + " " + url + ": " + reason);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return {status, std::move(body)};
}

}  // namespace stavora
