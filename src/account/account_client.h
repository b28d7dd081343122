#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/user_record.h"
#include "platform/clock.h"
#include "platform/http_client.h"

namespace stavora {

// A 200 answer that the call needs as JSON but that is not (or not of the expected shape).
// It ends the caller's action like a failed connection, so it is a TransportError.
class InvalidAnswer : public TransportError {
public:
    using TransportError::TransportError;
};

// Every call to the account service. One instance for the whole application; calls block the
// calling thread. A failed connection throws TransportError; refusals are values.
//
// When a sign-in answer carries a `token`, it is kept here, in memory only, and sent as
// "Authorization: Bearer <token>" on every later call; the record returned never holds it.
class AccountClient {
public:
    // The base URL is scheme, host and port; "http://" and port 5000 are added when missing.
    AccountClient(HttpClient& http, std::string base_url);
    AccountClient(HttpClient& http, std::string base_url, const Clock& clock);

    // (true, "User created successfully!"), (false, "That email already exists!") or
    // (false, "Invalid request"); the message is also printed.
    std::pair<bool, std::string> register_to_api(const std::string& first_name, const std::string& last_name,
                                                 const std::string& gender, const std::string& email,
                                                 const std::string& password, const std::string& account_type,
                                                 std::optional<long long> employees_number);

    // The user record, or nullptr when the sign-in is refused or its answer is not a JSON object.
    // In the record `last_signed_in` is rewritten to the short elapsed-time text, and members
    // have the types that pages rely on: `email`, `first_name`, `last_name`, `account_type`,
    // `gender` are text or absent (null is dropped, other values become their JSON text);
    // `account_id` is a number or text or absent; `elapsed_time` is a number or null.
    UserRecord login_to_api(const std::string& email, const std::string& password);

    // True only for status 200 with `exists` true. Throws InvalidAnswer when a 200 is not JSON.
    bool check_email_exists(const std::string& email);

    // The employee entries of a 200 answer, each with text `email` and `corporate_email`
    // ("" when absent); empty for any other status. Throws InvalidAnswer when a 200 is not a list.
    std::vector<Json> get_employee_data(const std::string& corporate_email);
    bool delete_employee(const std::string& email, const std::string& corporate_email);

    // Calls whose status and members the callers read themselves (see answers.h).
    HttpResponse change_password_by_email(const std::string& email, const std::string& new_password);
    HttpResponse change_password(const std::string& email, const std::string& current_password,
                                 const std::string& new_password);
    HttpResponse update_profile(const std::string& first_name, const std::string& last_name,
                                const std::string& email, const std::string& account_id);
    HttpResponse create_employee(const std::string& email, const std::string& password,
                                 const std::string& corporate_email);
    HttpResponse delete_employees(const std::string& corporate_email);
    // GET /api/user_data/<address>, the address as one encoded path segment.
    HttpResponse seat_counts(const std::string& corporate_email);

    bool has_token() const { return !token_.empty(); }
    // Drops the sign-in token (at logout).
    void forget_token() { token_.clear(); }
    const std::string& base_url() const { return base_url_; }

private:
    HttpResponse send(const char* method, const std::string& path, const std::optional<Json>& body);

    HttpClient& http_;
    std::string base_url_;
    const Clock& clock_;
    std::string token_;
};

// "host" -> "http://host:5000"; a trailing slash is dropped.
std::string normalise_base_url(std::string url);
// Percent-encodes what a path segment does not allow (as UTF-8 bytes); '@' and the
// other characters of an address stay.
std::string encode_path_segment(const std::string& text);

}  // namespace stavora
