#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "http_types.h"
#include "passwords.h"
#include "store.h"

namespace stavora::server {

struct AttemptLimits {
    long long per_address = 10;      // 0: no limit
    long long per_client = 100;      // 0: no limit
    long long window_seconds = 300;  // fixed windows
};

struct ServiceOptions {
    long long token_ttl_seconds = 24 * 3600;
    AttemptLimits attempts;
    std::size_t max_body = 16 * 1024;
};

// The account service as a function from request to response; the socket layer only feeds it.
// It keeps no state between requests beyond the store.
class AccountService {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;
    using Log = std::function<void(const std::string&)>;

    AccountService(AccountStore& store, const PasswordHasher& hasher, ServiceOptions options, Now now = nullptr,
                   Log log = nullptr);

    Response handle(const Request& request) const;

    // Whether a request spends time on password hashing (the socket layer runs those apart).
    static bool is_slow(const Request& request);

private:
    Response route(const Request& request) const;

    AccountStore& store_;
    const PasswordHasher& hasher_;
    ServiceOptions options_;
    Now now_;
    Log log_;
    friend struct Call;
};

}  // namespace stavora::server
