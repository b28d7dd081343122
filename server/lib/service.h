#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "http_types.h"
#include "passwords.h"
#include "store.h"

namespace stavora::server {

struct AttemptLimits {
    long long per_address = 10;      // 0: no limit
    long long per_client = 100;      // 0: no limit
    long long window_seconds = 300;  // fixed windows
};

// Sends one mail: "" on success, otherwise the error's text.
using SendMail = std::function<std::string(const std::string& to, const std::string& subject,
                                           const std::string& body)>;

struct ServiceOptions {
    long long token_ttl_seconds = 24 * 3600;           // idle limit: each accepted call renews it
    long long token_max_age_seconds = 30 * 24 * 3600;  // absolute limit from the sign-in
    long long reset_code_ttl_seconds = 15 * 60;
    int reset_code_tries = 5;
    AttemptLimits attempts;
    std::size_t max_body = 16 * 1024;
    SendMail send_mail;  // none: password reset by mail is not offered (503)
};

// Whether the call at this method and path spends time on password hashing (the socket
// layer runs those on workers of their own).
bool route_hashes(std::string_view method, std::string_view path);

// The account service as a function from request to response; the socket layer only feeds it.
// It keeps no state between requests beyond the store.
class AccountService {
  public:
    using Now = std::function<std::chrono::system_clock::time_point()>;
    using Log = std::function<void(const std::string&)>;

    AccountService(AccountStore& store, const PasswordHasher& hasher, ServiceOptions options,
                   Now now = nullptr, Log log = nullptr);

    Response handle(const Request& request) const;

    // route_hashes for a request.
    static bool is_slow(const Request& request);

  private:
    Response route(const Request& request) const;

    AccountStore& store_;
    const PasswordHasher& hasher_;
    ServiceOptions options_;
    Now now_;
    Log log_;
    // Verified against for unknown addresses, so they cost what known ones do.
    std::string dummy_hash_;
    friend struct Call;
};

}  // namespace stavora::server
