// libcurl is loaded at the first request, not when the clients are made at start-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/platform/curl_http_client.h"
#include "core/platform/settings.h"
#include "core/platform/smtp_mail_sender.h"
#include "support/canned_service.h"

using namespace stavora;

namespace {

bool curl_mapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libcurl.so") != std::string::npos) return true;
    return false;
}

// Exit codes of the child below: 0 all as it should be.
enum Status { kFine, kLoadedAtConstruction, kWrongAnswer, kNotLoadedByTheRequest, kNoFailure };

int construct_then_request() {
    test::CannedService service(201, R"({"made":true})");
    Settings settings;
    SmtpMailSender mail(settings);  // asks for libcurl's global set-up
    CurlHttpClient http(std::chrono::milliseconds(2000), std::chrono::milliseconds(5000));
    if (curl_mapped()) return kLoadedAtConstruction;
    // Every kind of option travels: text, numbers, a header list, sizes, callbacks, the
    // status read back.
    const HttpResponse r = http.request("POST", service.url() + "/things",
                                        std::string(R"({"a":1})"), {{"Authorization", "Bearer t"}});
    const auto seen = service.last();
    if (r.status != 201 || r.body != R"({"made":true})" ||
        r.header("content-type") != "application/json" || seen.body != R"({"a":1})" ||
        seen.content_type != "application/json" || seen.authorization != "Bearer t")
        return kWrongAnswer;
    if (!curl_mapped()) return kNotLoadedByTheRequest;
    try {
        http.request("GET", "http://127.0.0.1:1/", std::nullopt);
        return kNoFailure;
    } catch (const TransportError&) {
    }
    return kFine;
}

}  // namespace

// In a process of its own, so that nothing before it has loaded libcurl.
TEST(HttpLoading, LibcurlComesWithTheFirstRequestAndServesItInFull) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(construct_then_request()), ::testing::ExitedWithCode(kFine), "");
}
