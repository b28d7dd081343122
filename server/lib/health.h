#pragma once
#include <chrono>
#include <memory>
#include <optional>

#include "database.h"
#include "http_types.h"
#include "passwords.h"

namespace stavora::server {

// GET /healthz as a balancer needs it: 200 {"status":"ok"}, or 503
// {"status":"unavailable","reason":"database"|"hashing"} when a SELECT 1 on a connection of its
// own does not answer within `database_limit`, or when no hashing slot has been free for
// `hashing_limit`. The SELECT runs on a thread of its own, so a hung database costs the
// check its limit and no more; a check that is still waiting is joined, not repeated.
class HealthCheck {
  public:
    struct Limits {
        std::chrono::milliseconds database_limit{500};
        std::chrono::milliseconds hashing_limit{std::chrono::seconds(2)};
    };
    HealthCheck(Database& db, const PasswordHasher& hasher, Limits limits);
    HealthCheck(Database& db, const PasswordHasher& hasher) : HealthCheck(db, hasher, Limits{}) {}
    ~HealthCheck();
    HealthCheck(const HealthCheck&) = delete;
    HealthCheck& operator=(const HealthCheck&) = delete;

    Response answer();
    // The answer when the request is the health check.
    std::optional<Response> intercept(const Request& r);
    static bool is_health_check(const Request& r);

    struct State;

  private:
    std::shared_ptr<State> state_;
    const PasswordHasher& hasher_;
    Limits limits_;
};

}  // namespace stavora::server
