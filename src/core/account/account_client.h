#pragma once
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/account/answers.h"
#include "core/account/outcome.h"
#include "core/account/user_record.h"
#include "core/platform/clock.h"
#include "core/platform/credential_store.h"
#include "core/platform/http_client.h"

namespace stavora {

// Raised only where an unreachable outcome must leave a function that has no answer of its
// own (a page taking a record during a sign-in): the sign-in then ends as the outcome says.
class CallEnded : public TransportError {
  public:
    using TransportError::TransportError;
};
// Throws CallEnded when the user has been told already, else TransportError.
[[noreturn]] void raise_unreachable(const Unreachable& failure);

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

// One page of the employee list: its entries and the cursor of the next page (none: the last).
struct EmployeePage {
    std::vector<Json> entries;
    std::optional<std::string> next;
};

// Who mails a reset code: the service, or (a service without the reset calls) the application.
enum class ResetCodes { MailedByService, NotOffered };

inline constexpr const char* kNoServiceText = "no account service configured";
inline constexpr const char* kSessionEndedText = "Your session has ended. Please sign in again.";
// "Too many attempts. Please try again in N minutes." with N from Retry-After (seconds),
// rounded up, at least 1.
std::string too_many_attempts_text(const std::string& retry_after);

// Every call to the account service. One instance for the whole application; calls block the
// calling thread. Every call answers an Outcome: its value, a refusal with the message the page
// shows, or unreachable (a failed connection, an answer of the wrong form, no service
// configured); nothing is thrown.
//
// When a sign-in answer carries a `token`, it is kept here, in memory only, and sent as
// "Authorization: Bearer <token>" on every later call; the record returned never holds it.
// A call refused as signed out (401) signs in again once with the password that the
// credential store holds for the signed-in address and is repeated; when that fails the
// feedback's session_ended is told and the call is unreachable, already told. A 429 is told
// to the feedback's too_many_attempts and ends the call the same way.
class AccountClient {
  public:
    // Unconfigured: every call is unreachable with kNoServiceText.
    AccountClient();
    // The base URL is scheme, host and port; "http://" and port 5000 are added when missing.
    // An empty base URL gives an unconfigured client; `clock` dates the sign-in diagnostics
    // ("Last signed in: ... ago").
    AccountClient(HttpClient& http, std::string base_url, const Clock& clock);

    // "User created successfully!", or refused "That email already exists!" (409) or
    // "Invalid request"; the message is also printed.
    Outcome<std::string> register_to_api(const std::string& first_name,
                                         const std::string& last_name, const std::string& gender,
                                         const std::string& email, const std::string& password,
                                         const std::string& account_type,
                                         std::optional<long long> employees_number);

    // The user record; refused when the sign-in is refused or its answer is not a JSON object.
    // In the record `last_signed_in` is rewritten to the short elapsed-time text, and members
    // have the types that pages rely on: `email`, `first_name`, `last_name`, `account_type`,
    // `gender` are text or absent (null is dropped, other values become their JSON text);
    // `account_id` is a number or text or absent; `elapsed_time` is a number or null.
    Outcome<UserRecord> login_to_api(const std::string& email, const std::string& password);

    // True only for status 200 with `exists` true; false for any other status. A 200 that is
    // not JSON is unreachable.
    Outcome<bool> check_email_exists(const std::string& email);

    // The employee entries of a 200 answer, each with text `email` and `corporate_email`
    // ("" when absent); a refusal carries the answer's `error` ("Unknown error"). A 200 that
    // is not a list is unreachable.
    Outcome<std::vector<Json>> get_employee_data(const std::string& corporate_email);
    // At most `limit` entries after the cursor `after` (none: from the first), read as
    // get_employee_data reads its list. A service that answers the whole list gives it as
    // the last page.
    Outcome<EmployeePage> get_employee_page(const std::string& corporate_email, long long limit,
                                            const std::optional<std::string>& after = {});
    // Done for status 200.
    Outcome<> delete_employee(const std::string& email, const std::string& corporate_email);

    // Refusals below carry the answer's `error` member, or "Unknown error".

    // The reset by address. Done for a 200 JSON answer; an answer that is not JSON is refused
    // as "Invalid response from server". Without a proof (services that have no reset calls)
    // the request carries the two members only.
    Outcome<> change_password_by_email(const std::string& email, const std::string& new_password,
                                       const std::string& reset_token = {});
    // POST /api/request_reset_code {email}: the service mails a code (404: not offered).
    Outcome<ResetCodes> request_reset_code(const std::string& email);
    // POST /api/verify_reset_code {email, code}: the single-use `reset_token` of a 200. A 400,
    // or a 200 without one, is refused as "The code you entered is incorrect.".
    Outcome<std::string> verify_reset_code(const std::string& email, const std::string& code);
    Outcome<> change_password(const std::string& email, const std::string& current_password,
                              const std::string& new_password);
    // The address as the service keeps it (its answer's `email`, else the one sent).
    Outcome<std::string> update_profile(const std::string& first_name, const std::string& last_name,
                                        const std::string& email, const std::string& account_id);
    // Done for status 201.
    Outcome<> create_employee(const std::string& email, const std::string& password,
                              const std::string& corporate_email);
    // The answer's `message`, if it has one; a 200 that is not JSON is unreachable.
    Outcome<std::optional<std::string>> delete_employees(const std::string& corporate_email);
    // GET /api/user_data/<address>, the address as one encoded path segment. A 200 that is not
    // a JSON object is unreachable.
    Outcome<SeatCounts> seat_counts(const std::string& corporate_email);

    bool has_token() const { return !session_->token().empty(); }
    // Drops the sign-in token (at logout) and tells the feedback's signed_out.
    void forget_token();
    // Ends the session on the service too (POST /api/logout) without waiting for it: the
    // call runs on a thread of its own, and an unreachable service only leaves the token to
    // run out there. Then forget_token().
    void sign_out();
    // Which sign-in the session came from: each sign-in numbers it afresh.
    unsigned session_number() const { return session_->number(); }
    // sign_out(), only while the session is still the one numbered: a sign-in whose answer
    // nobody took leaves no session behind, and one signed in since stays.
    void sign_out_session(unsigned number);
    // Waits for the sign-out calls still under way.
    void wait_for_sign_outs();
    ~AccountClient();
    AccountClient(AccountClient&&) = default;
    AccountClient& operator=(AccountClient&&) = default;
    const std::string& base_url() const { return base_url_; }

    // Where the password for a renewed sign-in comes from (none: sessions are not renewed).
    void set_credentials(CredentialStore* store) { credentials_ = store; }
    void set_feedback(AccountFeedback feedback) { feedback_ = std::move(feedback); }
    AccountFeedback& feedback() { return feedback_; }
    // The address the session signed in with; it follows a successful address change.
    std::string signed_in_email() const { return session_->email(); }

  private:
    // The answer, or unreachable: a failed connection, an ended session, too many attempts.
    Outcome<HttpResponse> send(const char* method, const std::string& path,
                               const std::optional<Json>& body);
    HttpResponse send_once(const char* method, const std::string& path,
                           const std::optional<Json>& body);
    bool renew_session();
    // Ends the session at the service (POST /api/logout), on a thread of its own.
    void end_at_service(const std::string& token);
    // Reads a sign-in answer: keeps its token, and the record as pages need it.
    Outcome<UserRecord> take_sign_in(const HttpResponse& r, const std::string& email);
    // Sends and reads the answer with `read`, keeping the answer in the outcome.
    template <class T, class Read>
    Outcome<T> call(const char* method, const std::string& path, const std::optional<Json>& body,
                    Read&& read);

    HttpClient* http_ = nullptr;  // none: unconfigured
    std::string base_url_;
    const Clock* clock_ = nullptr;  // none only when unconfigured (no call reaches a sign-in)
    // The token and the address it was given for: read by the window's thread (a sign-out)
    // while a call on the calls' thread may write them.
    class Session {
      public:
        std::string token() const {
            std::lock_guard lock(mutex_);
            return token_;
        }
        void set_token(std::string token) {
            std::lock_guard lock(mutex_);
            token_ = std::move(token);
        }
        std::string email() const {
            std::lock_guard lock(mutex_);
            return email_;
        }
        void set_email(std::string email) {
            std::lock_guard lock(mutex_);
            email_ = std::move(email);
        }
        unsigned number() const {
            std::lock_guard lock(mutex_);
            return number_;
        }
        void renumber() {
            std::lock_guard lock(mutex_);
            ++number_;
        }
        // The token, cleared with the address, if the session is still `number`.
        std::optional<std::string> take_if(unsigned number) {
            std::lock_guard lock(mutex_);
            if (number != number_ || token_.empty()) return std::nullopt;
            std::string token = std::move(token_);
            token_.clear();
            email_.clear();
            return token;
        }

      private:
        mutable std::mutex mutex_;
        std::string token_;
        std::string email_;
        unsigned number_ = 0;
    };
    std::shared_ptr<Session> session_ = std::make_shared<Session>();
    CredentialStore* credentials_ = nullptr;
    AccountFeedback feedback_;
    std::vector<std::future<void>> sign_outs_;
};

// "host" -> "http://host:5000"; a trailing slash is dropped.
std::string normalise_base_url(std::string url);
// Percent-encodes what a path segment does not allow (as UTF-8 bytes); '@' and the
// other characters of an address stay.
std::string encode_path_segment(const std::string& text);

}  // namespace stavora
