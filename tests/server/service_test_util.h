/*
 * Gives handler tests a running service and short helpers for talking to it over JSON. The test's
 * Backend parameter goes to SetUp, which builds the LocalService; register_user, sign_in and
 * token_of go through post, and post through call, which returns the status with the parsed body.
 * A suite that needs other settings overrides options, which SetUp reads while building the
 * service.
 */
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "local_service.h"

namespace stavora::test {

using Json = nlohmann::ordered_json;

struct Answer {
    int status;
    Json body;
};

// Handler tests over one backend; the PostgreSQL ones skip without a test server.
class ServiceTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        // Skipping returns from SetUp with svc still null; GoogleTest then leaves the test body
        // out, so nothing dereferences it.
        if (GetParam() == Backend::postgres && postgres_url().empty())
            GTEST_SKIP() << "STAVORA_TEST_DATABASE_URL is not set: PostgreSQL tests skipped";
        svc = std::make_unique<LocalService>(GetParam(), options(), false);
    }
    virtual server::ServiceOptions options() const { return {}; }

    Answer call(const std::string& method, const std::string& path, const Json& body = nullptr,
                const std::string& token = "", const std::string& client = "127.0.0.1") {
        // A null body goes out as an empty string, because dump would turn it into the text
        // "null".
        auto r = svc->call(method, path, body.is_null() ? "" : body.dump(), token, client);
        // parse throws on a reply that is not JSON, an empty one included.
        return {r.status, Json::parse(r.body)};
    }
    Answer post(const std::string& path, const Json& body, const std::string& token = "",
                const std::string& client = "127.0.0.1") {
        return call("POST", path, body, token, client);
    }

    void register_user(const std::string& email, const std::string& password,
                       const std::string& type = "Individual",
                       std::optional<long long> seats = std::nullopt) {
        // The seat count fills two fields: 5 seats send 5 as both employees_number and available,
        // no seats send null for both.
        Json b = {{"first_name", "Ada"},
                  {"last_name", "Byron"},
                  {"gender", "Female"},
                  {"email", email},
                  {"password", password},
                  {"account_type", type},
                  {"employees_number", seats ? Json(*seats) : Json(nullptr)},
                  {"active", 0},
                  {"available", seats ? Json(*seats) : Json(nullptr)}};
        auto a = post("/api/register", b);
        ASSERT_EQ(a.status, 201) << a.body.dump();
    }

    Answer sign_in(const std::string& email, const std::string& password,
                   const std::string& client = "127.0.0.1") {
        return post("/api/login", {{"email", email}, {"password", password}}, "", client);
    }

    std::string token_of(const std::string& email, const std::string& password) {
        auto a = sign_in(email, password);
        EXPECT_EQ(a.status, 200) << a.body.dump();
        // A reply object without a token gives an empty string.
        return a.body.value("token", "");
    }

    std::unique_ptr<LocalService> svc;
};

inline std::string backend_name(const ::testing::TestParamInfo<Backend>& p) {
    return p.param == Backend::sqlite ? "SQLite" : "PostgreSQL";
}

}  // namespace stavora::test
