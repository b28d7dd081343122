/*
 * Performs one blocking HTTP request per call on a fresh libcurl handle, so calls share no
 * connection state. Callbacks gather the body and headers into a local struct, which is moved into
 * the response once the transfer succeeds. Transport failures and oversized bodies throw
 * TransportError, while an HTTP error status such as 404 comes back as an ordinary response.
 */
#include "core/platform/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace stavora {

namespace {

// Shared between request() and the two callbacks, which get it as their `out` pointer; it must
// outlive the transfer.
struct Collected {
    std::string body;
    std::size_t max_body = 0;
    bool too_large = false;
    HttpHeaders headers;
};

// A short count ends the transfer: an endless answer never grows the program.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
    auto* c = static_cast<Collected*>(out);
    // Checked before appending, so the body never exceeds the limit: with 900 bytes held and a
    // limit of 1000, a chunk of 100 is kept and one of 200 ends the transfer.
    if (c->body.size() + size * n > c->max_body) {
        c->too_large = true;
        return 0;
    }
    c->body.append(data, size * n);
    return size * n;
}

std::size_t collect_header(char* data, std::size_t size, std::size_t n, void* out) {
    auto* c = static_cast<Collected*>(out);
    std::string line(data, size * n);
    // A new status line (after a redirect or 100 Continue) starts a new set of headers.
    if (line.rfind("HTTP/", 0) == 0) c->headers.clear();
    // Splits at the first colon, so a value may contain colons itself; lines without one, such as
    // the blank line closing the headers, are skipped.
    const auto colon = line.find(':');
    // Headers past the first 100 are dropped, yet the full count is still returned so that the
    // transfer goes on.
    if (colon != std::string::npos && c->headers.size() < 100) {
        auto trim = [](std::string v) {
            const auto b = v.find_first_not_of(" \t\r\n"), e = v.find_last_not_of(" \t\r\n");
            return b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
        };
        c->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * n;
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

// Compares names without regard to case; the first match wins, and an absent header reads the same
// as an empty one.
std::string HttpResponse::header(const std::string& name) const {
    auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    for (const auto& [k, v] : headers)
        if (same(k, name)) return v;
    return {};
}

CurlHttpClient::CurlHttpClient(std::chrono::milliseconds connect_timeout,
                               std::chrono::milliseconds total_timeout, std::size_t max_body)
    : connect_timeout_(connect_timeout), total_timeout_(total_timeout), max_body_(max_body) {
    static std::once_flag once;
    // curl_global_init is needed once per process, however many clients are built and on whichever
    // threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse CurlHttpClient::request(const std::string& method, const std::string& url,
                                     const std::optional<std::string>& json_body,
                                     const HttpHeaders& headers) {
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) throw TransportError("cannot start an HTTP request");
    CURL* c = curl.get();

    std::unique_ptr<curl_slist, SlistDeleter> list;
    auto add = [&](const std::string& line) {
        curl_slist* l = curl_slist_append(list.get(), line.c_str());
        // A failed append leaves the old list intact and still owned by `list`, so throwing here
        // leaks nothing.
        if (!l) throw TransportError("out of memory");
        // The new head already includes the old nodes, so ownership is given up first; a plain
        // reset would free them.
        list.release();
        list.reset(l);
    };
    if (json_body) add("Content-Type: application/json");
    // No "Expect: 100-continue" round trip before the body.
    add("Expect:");
    for (auto& [name, value] : headers) add(name + ": " + value);

    Collected got;
    got.max_body = max_body_;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Sets just the method word; a body set below makes libcurl send a POST-style request under
    // this name.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "GET") curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    if (json_body) {
        // libcurl does not copy this data; json_body outlives the transfer because the call below
        // blocks.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, json_body->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(json_body->size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &got);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout_.count()));
    // Time-outs without signals, so calls are safe on any thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");

    CURLcode rc = curl_easy_perform(c);
    // Tested before rc, since the short count also makes curl fail, with a less telling write
    // error.
    if (got.too_large)
        throw TransportError(method + " " + url + ": the answer is larger than the client reads");
    if (rc != CURLE_OK) {
        // The buffer stays empty when libcurl has no detail to add; the general text for the code
        // then stands in.
        std::string reason = errbuf[0] ? errbuf : curl_easy_strerror(rc);
        throw TransportError(method + " " + url + ": " + reason);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return {status, std::move(got.body), std::move(got.headers)};
}

}  // namespace stavora
