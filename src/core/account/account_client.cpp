/*
 * Turns account actions into JSON requests and the service's answers into Outcome values. An
 * action builds its body and gives it to call() together with a reader; call() sends it through
 * send() and lets the reader judge status and body. send() adds the token, renews an ended session
 * once and reports failures to reach the service as Unreachable. The session's token and address
 * are shared by sign-in, renewal and sign-out. Sign-out requests run in the background, and the
 * destructor waits for them.
 */
#include "core/account/account_client.h"

#include <algorithm>
#include <cstdlib>

#include "core/account/answers.h"
#include "core/account/time_format.h"
#include "core/platform/console.h"

namespace stavora {

namespace {

// Invalid UTF-8 is replaced by the Unicode replacement character; with the default handler, dump
// would throw on it.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A member that must be text: the text, or nothing.
std::optional<std::string> string_member(const std::string& body, const char* name) {
    const auto j = parse_answer(body);
    if (!j || !j->is_object()) return std::nullopt;
    auto it = j->find(name);
    if (it == j->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A refusal tells the answer's `error` member, or "Unknown error".
Refusal refusal_of(const HttpResponse& r) { return Refusal{error_member(r)}; }

// Gives the members that pages read the types they rely on (see login_to_api).
void normalise_record(Json& record) {
    // A null member is erased, so a page sees it as absent. Any other value that is not text
    // becomes its JSON text: the number 5 turns into "5".
    for (const char* name :
         {"email", "first_name", "last_name", "account_type", "gender", "corporate_email"}) {
        auto it = record.find(name);
        if (it == record.end()) continue;
        if (it->is_null())
            record.erase(it);
        else if (!it->is_string())
            *it = dump(*it);
    }
    // Unlike the names above, account_id may stay a number.
    if (auto it = record.find("account_id"); it != record.end()) {
        if (it->is_null())
            record.erase(it);
        else if (!it->is_string() && !it->is_number())
            *it = dump(*it);
    }
    // After this step elapsed_time is present in the record, as a number or as null.
    auto it = record.find("elapsed_time");
    if (it == record.end()) {
        record["elapsed_time"] = nullptr;
    } else if (it->is_string()) {
        const std::string& s = it->get_ref<const std::string&>();
        char* end = nullptr;
        // The whole text must be a number. "12.5" gives 12.5, while "12m" leaves `end` on the "m"
        // and becomes null; an empty text is not parsed and becomes null too.
        double d = s.empty() ? 0 : std::strtod(s.c_str(), &end);
        *it = (!s.empty() && end && *end == '\0') ? Json(d) : Json(nullptr);
    } else if (!it->is_number()) {
        *it = nullptr;
    }
}

// Rewrites `last_signed_in` to the elapsed time since then, printing what it found.
void rewrite_last_signed_in(Json& record, const Clock& clock) {
    auto it = record.find("last_signed_in");
    // An absent, null or empty date counts as a first sign-in and is stored as "0m", without "
    // ago".
    if (it == record.end() || it->is_null() ||
        (it->is_string() && it->get_ref<const std::string&>().empty())) {
        console::line("Login successful! No previous sign-in recorded.");
        record["last_signed_in"] = "0m";
    } else if (!it->is_string()) {
        // Shown as text by the dashboards, so it is kept as text.
        std::string text = dump(*it);
        console::line("Error parsing last_signed_in date: expected a date text, got ", text);
        *it = text;
    } else {
        auto parsed = parse_sign_in_date(it->get<std::string>());
        // The parser gives either a date or a reason. With a reason, the member keeps the text the
        // service sent.
        if (auto* reason = std::get_if<std::string>(&parsed)) {
            console::line("Error parsing last_signed_in date: ", *reason);
        } else {
            std::string text =
                format_time_difference(clock.now() - std::get<std::chrono::sys_seconds>(parsed));
            console::line("Login successful! Last signed in: ", text, " ago");
            *it = text + " ago";
        }
    }
}

// The entries of an employee list, with the two addresses as text.
std::vector<Json> employee_entries(const Json& list) {
    // Works on copies, so the parsed answer stays unchanged. Entries that are not objects are
    // skipped; a missing or null address becomes an empty text, so both address members can be
    // read as text in every entry returned.
    std::vector<Json> out;
    for (const auto& e : list) {
        if (!e.is_object()) continue;
        Json entry = e;
        for (const char* name : {"email", "corporate_email"}) {
            auto it = entry.find(name);
            if (it == entry.end() || it->is_null())
                entry[name] = "";
            else if (!it->is_string())
                *it = dump(*it);
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// How each call reads the service's answer: which statuses and bodies give the value, which a
// refusal (with the text the page shows) and which leave the call unreachable.

Outcome<std::string> registration(const HttpResponse& r) {
    // 201 gives the success text as the value, 409 a refusal about the address, and any other
    // status "Invalid request". The body is not read for this, and the same text is printed either
    // way.
    Outcome<std::string> result =
        r.status == 201   ? Outcome<std::string>(std::string("User created successfully!"))
        : r.status == 409 ? Outcome<std::string>(Refusal{"That email already exists!"})
                          : Outcome<std::string>(Refusal{"Invalid request"});
    console::line((result ? result.value() : result.message()));
    return result;
}

Outcome<bool> address_check(const HttpResponse& r) {
    // Any status but 200 reads as false, and so does an `exists` that is missing or not a boolean.
    // Only a 200 whose body is not JSON leaves the question open as Unreachable.
    if (r.status != 200) return false;
    const auto j = parse_answer(r.body);
    if (!j) return Unreachable{"address check: the answer is not JSON"};
    if (!j->is_object()) return false;
    auto it = j->find("exists");
    return it != j->end() && it->is_boolean() && it->get<bool>();
}

Outcome<EmployeePage> employee_page(const HttpResponse& r) {
    if (r.status != 200) return refusal_of(r);
    const auto j = parse_answer(r.body);
    // Two forms are accepted. A bare list is taken as everything there is and gets no `next`; an
    // object must carry an `employees` list and may carry `next`.
    if (j && j->is_array()) return EmployeePage{employee_entries(*j), std::nullopt};
    if (!j || !j->is_object() || !j->contains("employees") || !(*j)["employees"].is_array())
        return Unreachable{"employee list: the answer is not a page of employees"};
    EmployeePage page{employee_entries((*j)["employees"]), std::nullopt};
    // An empty or non-text `next` is treated like a missing one: no further page.
    if (auto it = j->find("next");
        it != j->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        page.next = it->get<std::string>();
    return page;
}

Outcome<std::vector<Json>> employee_list(const HttpResponse& r) {
    if (r.status != 200) return refusal_of(r);
    const auto j = parse_answer(r.body);
    if (!j || !j->is_array()) return Unreachable{"employee list: the answer is not a JSON list"};
    return employee_entries(*j);
}

// Done for the one status that means success, else the refusal.
auto done_on(int success) {
    // The success status is captured, so one reader serves calls that answer 200 and calls that
    // answer 201. The body is looked at only for a refusal.
    return [success](const HttpResponse& r) -> Outcome<> {
        if (r.status != success) return refusal_of(r);
        return Done{};
    };
}

Outcome<> password_reset(const HttpResponse& r) {
    // The body is checked before the status, so an error page that is not JSON gives this text
    // whatever its status was.
    if (!parse_answer(r.body)) return Refusal{"Invalid response from server"};
    if (r.status != 200) return refusal_of(r);
    return Done{};
}

Outcome<ResetCodes> reset_code_request(const HttpResponse& r) {
    // A 404 is a value here, not a refusal: the caller learns that the service offers no reset
    // codes and can tell this from a failed request.
    if (r.status == 404) return ResetCodes::NotOffered;
    if (r.status != 200) return refusal_of(r);
    return ResetCodes::MailedByService;
}

Outcome<std::string> reset_proof(const HttpResponse& r) {
    // A token counts only with status 200. A 200 without one is told as a wrong code, just like a
    // 400; other statuses tell the service's own error.
    const auto token = r.status == 200 ? string_member(r.body, "reset_token") : std::nullopt;
    if (token) return *token;
    if (r.status == 400 || r.status == 200) return Refusal{"The code you entered is incorrect."};
    return refusal_of(r);
}

// The address as the service keeps it (trimmed), when it says so.
Outcome<std::string> kept_address(const HttpResponse& r, const std::string& sent) {
    if (r.status != 200) return refusal_of(r);
    // If the answer names no address, the one that was sent is taken as kept.
    return string_member(r.body, "email").value_or(sent);
}

Outcome<std::optional<std::string>> deletion_message(const HttpResponse& r) {
    if (r.status != 200) return refusal_of(r);
    if (!parse_answer(r.body)) return Unreachable{"the delete-all answer is not JSON"};
    return message_member(r);
}

Outcome<SeatCounts> seats(const HttpResponse& r) {
    if (r.status != 200) return refusal_of(r);
    const auto counts = parse_seat_counts(r.body);
    if (!counts) return Unreachable{"the seat-count answer is not a JSON object"};
    return *counts;
}

}  // namespace

std::string normalise_base_url(std::string url) {
    while (!url.empty() && (url.back() == ' ' || url.back() == '\n')) url.pop_back();
    while (!url.empty() && url.front() == ' ') url.erase(url.begin());
    if (url.find("://") == std::string::npos) url = "http://" + url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    // Relies on the scheme added above: the host starts right after "://" and ends at the first
    // slash or at the end of the text.
    std::size_t host = url.find("://") + 3;
    std::size_t end = url.find('/', host);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(host, end - host);
    std::size_t bracket = authority.rfind(']');
    std::size_t colon = authority.rfind(':');
    // A colon inside the brackets of an IPv6 address is not a port separator. "[::1]" has its last
    // colon before the bracket and gets :5000, while "[::1]:80" keeps its own port.
    bool has_port = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    if (!has_port) url.insert(end, ":5000");
    return url;
}

// Percent-encodes text for use as one part of a path. A slash is not in the kept set, so "a/b@c"
// becomes "a%2Fb@c" and cannot split the path.
std::string encode_path_segment(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: from 0x80 up, a signed char could give a negative index into
    // `hex`. The two UTF-8 bytes of "é" become %C3%A9.
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) !=
                        std::string_view::npos;
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Never returns normally. `told` marks failures that send() has already passed to the feedback
// hooks, and these leave as CallEnded so that a caller can avoid telling them twice.
void raise_unreachable(const Unreachable& failure) {
    if (failure.told) throw CallEnded(failure.text);
    throw TransportError(failure.text);
}

AccountClient::AccountClient() = default;

AccountClient::AccountClient(HttpClient& http, std::string base_url, const Clock& clock)
    : clock_(&clock) {
    // A blank address leaves the HTTP client unset; send() then answers Unreachable and sign-out
    // sends no request.
    if (base_url.find_first_not_of(" \n") == std::string::npos) return;
    http_ = &http;
    base_url_ = normalise_base_url(std::move(base_url));
}

std::string too_many_attempts_text(const std::string& retry_after) {
    // One minute is assumed unless the header is a plain number of seconds. The limit of 11 digits
    // keeps stoll in range, and the date form of the header fails the digit test.
    long long seconds = 60;
    if (!retry_after.empty() && retry_after.size() < 12 &&
        retry_after.find_first_not_of("0123456789") == std::string::npos)
        seconds = std::stoll(retry_after);
    // Rounds up to whole minutes and never below one: 60 seconds give 1, 61 give 2, and 0 gives 1.
    const long long minutes = std::max<long long>(1, (seconds + 59) / 60);
    return "Too many attempts. Please try again in " + std::to_string(minutes) +
           (minutes == 1 ? " minute." : " minutes.");
}

// The background requests hold a plain pointer to the HTTP client, so that client has to outlive
// this object and the requests must finish first.
AccountClient::~AccountClient() { wait_for_sign_outs(); }

void AccountClient::wait_for_sign_outs() {
    for (auto& f : sign_outs_)
        if (f.valid()) f.wait();
    sign_outs_.clear();
}

void AccountClient::sign_out() {
    // The token must be read before forget_token() clears it, since the service needs it to end
    // the session.
    end_at_service(session_->token());
    forget_token();
}

void AccountClient::sign_out_session(unsigned number) {
    const std::optional<std::string> token = session_->take_if(number);
    // Without a token from take_if nothing is sent and the signed_out hook is not called.
    if (!token) return;
    end_at_service(*token);
    if (feedback_.signed_out) feedback_.signed_out();
}

void AccountClient::end_at_service(const std::string& token) {
    if (http_ && !token.empty()) {
        // Drops only requests that have finished. Destroying a future from std::async blocks until
        // its task ends, so erasing a running one would stall the sign-out.
        std::erase_if(sign_outs_, [](const std::future<void>& f) {
            return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        HttpClient* http = http_;
        const std::string url = base_url_ + "/api/logout";
        const HttpHeaders headers{{"Authorization", "Bearer " + token}};
        // Everything is captured by value, so the task touches neither this object nor the
        // session, which may already belong to another sign-in. A 401 is not reported, because the
        // service no longer accepts the token anyway.
        sign_outs_.push_back(std::async(std::launch::async, [http, url, headers] {
            try {
                const HttpResponse r = http->request("POST", url, std::nullopt, headers);
                if (r.status != 200 && r.status != 401)
                    console::error("Sign-out: the account service answered ", r.status);
            } catch (const TransportError& e) {
                console::error("Sign-out: the account service could not be reached: ", e.what());
            }
        }));
    }
}

void AccountClient::forget_token() {
    session_->set_token({});
    session_->set_email({});
    if (feedback_.signed_out) feedback_.signed_out();
}

// One request with no retry. renew_session() uses it directly, so a 401 during renewal cannot lead
// back into send() and start another renewal.
HttpResponse AccountClient::send_once(const char* method, const std::string& path,
                                      const std::optional<Json>& body) {
    HttpHeaders headers;
    const std::string token = session_->token();
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    std::optional<std::string> text;
    if (body) text = dump(*body);
    return http_->request(method, base_url_ + path, text, headers);
}

// Signs in again with the stored password for the session's address; without an address, a store
// or a password it gives up before sending. It replaces only the token: the address and the
// session number stay as they are.
bool AccountClient::renew_session() {
    const std::string email = session_->email();
    if (!credentials_ || email.empty()) return false;
    const auto password = credentials_->get(email);
    if (!password) return false;
    Json body = Json::object();
    body["email"] = email;
    body["password"] = *password;
    // Cleared first so that the sign-in request carries no old token. If the sign-in fails, the
    // session is left without one.
    session_->set_token({});
    const HttpResponse r = send_once("POST", "/api/login", body);
    if (r.status != 200) return false;
    const auto token = string_member(r.body, "token");
    if (!token) return false;
    session_->set_token(*token);
    // An empty token is no session, so it counts as a failed renewal.
    return !token->empty();
}

Outcome<HttpResponse> AccountClient::send(const char* method, const std::string& path,
                                          const std::optional<Json>& body) {
    if (!http_) return Unreachable{kNoServiceText};
    // Held until the method returns by whichever path, so whatever the hook ties to this pointer's
    // release covers the renewal and the repeat as well.
    const std::shared_ptr<void> busy = feedback_.busy ? feedback_.busy() : nullptr;
    try {
        // Noted before sending, because renewal changes the token. A 401 without a token, as for a
        // wrong password at sign-in, is an ordinary answer and goes to the reader.
        const bool had_token = has_token();
        HttpResponse r = send_once(method, path, body);
        if (r.status == 401 && had_token) {
            // The request is repeated at most once. If renewal fails, `r` still holds the first
            // 401 and the session ends below.
            if (renew_session()) r = send_once(method, path, body);
            if (r.status == 401) {
                // Nothing half done: the action stops here and the user signs in anew.
                session_->set_token({});
                console::line("The session has ended.");
                if (feedback_.session_ended) feedback_.session_ended(kSessionEndedText);
                return Unreachable{"the session has ended", true};
            }
        }
        // Checked after the renewal, so it covers the first answer and the repeated one alike.
        if (r.status == 429) {
            const std::string text = too_many_attempts_text(r.header("Retry-After"));
            console::line(text);
            if (feedback_.too_many_attempts) feedback_.too_many_attempts(text);
            return Unreachable{"too many attempts", true};
        }
        return r;
    } catch (const TransportError& e) {
        return Unreachable{e.what()};
    }
}

// The path every action takes. A failure from send() is returned without running the reader;
// otherwise the status and body are kept with the result, so a caller can still look at them after
// a refusal.
template <class T, class Read>
Outcome<T> AccountClient::call(const char* method, const std::string& path,
                               const std::optional<Json>& body, Read&& read) {
    Outcome<HttpResponse> sent = send(method, path, body);
    if (!sent) return sent.failure();
    const HttpResponse& r = sent.value();
    Outcome<T> out = read(r);
    out.keep_answer(r.status, r.body);
    return out;
}

Outcome<std::string> AccountClient::register_to_api(
    const std::string& first_name, const std::string& last_name, const std::string& gender,
    const std::string& email, const std::string& password, const std::string& account_type,
    std::optional<long long> employees_number) {
    // One value fills two members: with 10 employees the body says employees_number 10, active 0
    // and available 10. Without a number, the first and last are null.
    Json number = employees_number ? Json(*employees_number) : Json(nullptr);
    Json body = Json::object();
    body["first_name"] = first_name;
    body["last_name"] = last_name;
    body["gender"] = gender;
    body["email"] = email;
    body["password"] = password;
    body["account_type"] = account_type;
    body["employees_number"] = number;
    body["active"] = 0;
    body["available"] = number;
    return call<std::string>("POST", "/api/register", body, registration);
}

Outcome<UserRecord> AccountClient::login_to_api(const std::string& email,
                                                const std::string& password) {
    // A sign-in starts a new session: the earlier token is not sent for the new account.
    session_->set_token({});
    Json body = Json::object();
    body["email"] = email;
    body["password"] = password;
    // Capturing by reference is sound because call() runs the reader before it returns.
    return call<UserRecord>("POST", "/api/login", body,
                            [&](const HttpResponse& r) { return take_sign_in(r, email); });
}

// Changes the session only after the answer has proved to be a 200 with a JSON object; both
// refusals leave it without a token, as login_to_api() set it.
Outcome<UserRecord> AccountClient::take_sign_in(const HttpResponse& r, const std::string& email) {
    if (r.status != 200) {
        console::line("Invalid email or password");
        return Refusal{"Invalid email or password"};
    }
    auto parsed = parse_answer(r.body);
    if (!parsed || !parsed->is_object()) {
        console::error("Sign-in answer is not a JSON object");
        return Refusal{"the sign-in answer is not a JSON object"};
    }
    Json& record = *parsed;
    // The token moves into the session and is erased from the record, so it does not travel with
    // the data given to the pages. A token that is not text is dropped.
    if (auto it = record.find("token"); it != record.end()) {
        if (it->is_string()) session_->set_token(it->get<std::string>());
        record.erase(it);
    }
    normalise_record(record);
    session_->set_email(email);
    session_->renumber();
    // Runs after the members have their types and before the record is built, since it replaces
    // the date in place with the text to show.
    rewrite_last_signed_in(record, *clock_);
    return make_record(std::move(record));
}

Outcome<bool> AccountClient::check_email_exists(const std::string& email) {
    return call<bool>("POST", "/api/check-email", Json{{"email", email}}, address_check);
}

Outcome<std::vector<Json>> AccountClient::get_employee_data(const std::string& corporate_email) {
    return call<std::vector<Json>>("POST", "/api/get_employee_data",
                                   Json{{"corporate_email", corporate_email}}, employee_list);
}

Outcome<EmployeePage> AccountClient::get_employee_page(const std::string& corporate_email,
                                                       long long limit,
                                                       const std::optional<std::string>& after) {
    Json body = Json::object();
    body["corporate_email"] = corporate_email;
    body["limit"] = limit;
    // Left out when the caller gives no starting point, so the service can tell a first page from
    // a later one.
    if (after) body["after"] = *after;
    return call<EmployeePage>("POST", "/api/get_employee_data", body, employee_page);
}

Outcome<> AccountClient::delete_employee(const std::string& email,
                                         const std::string& corporate_email) {
    Json body = Json::object();
    body["email"] = email;
    body["corporate_email"] = corporate_email;
    return call<Done>("POST", "/api/delete_employee", body, done_on(200));
}

Outcome<> AccountClient::change_password_by_email(const std::string& email,
                                                  const std::string& new_password,
                                                  const std::string& reset_token) {
    Json body = Json::object();
    body["email"] = email;
    body["new_password"] = new_password;
    // An empty proof is left out of the body rather than sent as an empty text.
    if (!reset_token.empty()) body["reset_token"] = reset_token;
    return call<Done>("POST", "/api/change_password_by_email", body, password_reset);
}

Outcome<ResetCodes> AccountClient::request_reset_code(const std::string& email) {
    return call<ResetCodes>("POST", "/api/request_reset_code", Json{{"email", email}},
                            reset_code_request);
}

Outcome<std::string> AccountClient::verify_reset_code(const std::string& email,
                                                      const std::string& code) {
    Json body = Json::object();
    body["email"] = email;
    body["code"] = code;
    return call<std::string>("POST", "/api/verify_reset_code", body, reset_proof);
}

Outcome<> AccountClient::change_password(const std::string& email,
                                         const std::string& current_password,
                                         const std::string& new_password) {
    Json body = Json::object();
    body["email"] = email;
    body["current_password"] = current_password;
    body["new_password"] = new_password;
    return call<Done>("PUT", "/api/change_password", body, done_on(200));
}

Outcome<std::string> AccountClient::update_profile(const std::string& first_name,
                                                   const std::string& last_name,
                                                   const std::string& email,
                                                   const std::string& account_id) {
    Json body = Json::object();
    body["first_name"] = first_name;
    body["last_name"] = last_name;
    body["email"] = email;
    body["account_id"] = account_id;
    return call<std::string>("PUT", "/api/update_profile", body, [&](const HttpResponse& r) {
        // The service may have trimmed the address, so the session takes the one it reports.
        // renew_session() later signs in with the session's address.
        Outcome<std::string> kept = kept_address(r, email);
        // The session follows the address; the service keeps the token valid across it.
        if (kept && has_token()) session_->set_email(kept.value());
        return kept;
    });
}

Outcome<> AccountClient::create_employee(const std::string& email, const std::string& password,
                                         const std::string& corporate_email) {
    Json body = Json::object();
    body["email"] = email;
    body["password"] = password;
    body["corporate_email"] = corporate_email;
    // Success here is 201 alone; a 200 would be read as a refusal.
    return call<Done>("POST", "/api/create_employee", body, done_on(201));
}

Outcome<std::optional<std::string>> AccountClient::delete_employees(
    const std::string& corporate_email) {
    // A success may come without a message, so the value itself is optional: an empty one still
    // means that the deletion was accepted.
    return call<std::optional<std::string>>("POST", "/api/delete_employees",
                                            Json{{"corporate_email", corporate_email}},
                                            deletion_message);
}

Outcome<SeatCounts> AccountClient::seat_counts(const std::string& corporate_email) {
    // The address is part of the path here, not of a body, and therefore has to be encoded.
    return call<SeatCounts>("GET", "/api/user_data/" + encode_path_segment(corporate_email),
                            std::nullopt, seats);
}

}  // namespace stavora
