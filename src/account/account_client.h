#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/user_record.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/http_client.h"

namespace stavora {

// A 200 answer that the call needs as JSON but that is not (or not of the expected shape).
// It ends the caller's action like a failed connection, so it is a TransportError.
class InvalidAnswer : public TransportError {
public:
    using TransportError::TransportError;
};

// A call that ended in a way the user has already been told about (the session ended, or
// too many attempts). The caller's action simply stops, like after a failed connection.
class CallEnded : public TransportError {
public:
    using TransportError::TransportError;
};

// What the user is shown while and after calls; filled by the window, empty in plain tests.
struct AccountFeedback {
    // Held for the length of each call (the busy cursor).
    std::function<std::shared_ptr<void>()> busy;
    // A 429: "Too many attempts. Please try again in N minutes."
    std::function<void(const std::string& text)> too_many_attempts;
    // The session ended and could not be renewed: "Your session has ended. Please sign in again."
    std::function<void(const std::string& text)> session_ended;
    // The token was dropped at a logout.
    std::function<void()> signed_out;
};

// The employee list as the page needs it: the entries, or the refusal's text.
struct EmployeeListAnswer {
    bool ok = false;
    std::vector<Json> entries;
    std::string error;
};

inline constexpr const char* kSessionEndedText = "Your session has ended. Please sign in again.";
// "Too many attempts. Please try again in N minutes." with N from Retry-After (seconds),
// rounded up, at least 1.
std::string too_many_attempts_text(const std::string& retry_after);

// Every call to the account service. One instance for the whole application; calls block the
// calling thread. A failed connection throws TransportError; refusals are values.
//
// When a sign-in answer carries a `token`, it is kept here, in memory only, and sent as
// "Authorization: Bearer <token>" on every later call; the record returned never holds it.
// A call refused as signed out (401) signs in again once with the password that the
// credential store holds for the signed-in address and is repeated; when that fails the
// feedback's session_ended is told and CallEnded thrown. A 429 is told to the feedback's
// too_many_attempts and ends the call with CallEnded.
class AccountClient {
public:
    // The base URL is scheme, host and port; "http://" and port 5000 are added when missing.
    // `clock` dates the sign-in diagnostics ("Last signed in: ... ago").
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

    // The employee entries of a 200 answer, or the refusal's `error` ("Unknown error").
    EmployeeListAnswer employee_list(const std::string& corporate_email);
    // The employee entries of a 200 answer, each with text `email` and `corporate_email`
    // ("" when absent); empty for any other status. Throws InvalidAnswer when a 200 is not a list.
    std::vector<Json> get_employee_data(const std::string& corporate_email);
    bool delete_employee(const std::string& email, const std::string& corporate_email);

    // Calls whose status and members the callers read themselves (see answers.h).
    // The reset: without a proof (services that have no reset calls) the request carries the
    // two members only.
    HttpResponse change_password_by_email(const std::string& email, const std::string& new_password,
                                          const std::string& reset_token = {});
    // POST /api/request_reset_code {email}: the service mails a code (404: not offered).
    HttpResponse request_reset_code(const std::string& email);
    // POST /api/verify_reset_code {email, code}: 200 carries the single-use `reset_token`.
    HttpResponse verify_reset_code(const std::string& email, const std::string& code);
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
    // Drops the sign-in token (at logout) and tells the feedback's signed_out.
    void forget_token();
    const std::string& base_url() const { return base_url_; }

    // Where the password for a renewed sign-in comes from (none: sessions are not renewed).
    void set_credentials(CredentialStore* store) { credentials_ = store; }
    void set_feedback(AccountFeedback feedback) { feedback_ = std::move(feedback); }
    AccountFeedback& feedback() { return feedback_; }
    // The address the session signed in with; it follows a successful address change.
    const std::string& signed_in_email() const { return signed_in_email_; }

private:
    HttpResponse send(const char* method, const std::string& path, const std::optional<Json>& body);
    HttpResponse send_once(const char* method, const std::string& path, const std::optional<Json>& body);
    bool renew_session();

    HttpClient& http_;
    std::string base_url_;
    const Clock& clock_;
    std::string token_;
    std::string signed_in_email_;
    CredentialStore* credentials_ = nullptr;
    AccountFeedback feedback_;
};

// "host" -> "http://host:5000"; a trailing slash is dropped.
std::string normalise_base_url(std::string url);
// Percent-encodes what a path segment does not allow (as UTF-8 bytes); '@' and the
// other characters of an address stay.
std::string encode_path_segment(const std::string& text);

}  // namespace stavora
