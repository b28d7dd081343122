#include "service.h"

#include <sodium.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <nlohmann/json.hpp>
#include <string_view>
#include <variant>

#include "addresses.h"
#include "http_date.h"
#include "log_escape.h"

namespace stavora::server {

using Json = nlohmann::ordered_json;

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

Response json_response(int status, const Json& body) {
    return {status, body.dump(-1, ' ', false, Json::error_handler_t::replace), {}};
}

Response error(int status, const std::string& text) {
    return json_response(status, Json{{"error", text}});
}

Response message(int status, const std::string& text) {
    return json_response(status, Json{{"message", text}});
}

// Percent-decodes one path segment; nothing when the encoding is broken.
std::optional<std::string> decode_segment(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::size_t kMaxNameBytes = 200;

// The members of a JSON request body, read with their types checked.
class Fields {
  public:
    explicit Fields(const Json& j) : j_(j) {}

    std::string text(const char* name, bool required_non_empty = false, std::size_t max = 320) {
        auto it = j_.find(name);
        if (it == j_.end() || !it->is_string()) {
            fail(std::string("Missing or invalid field: ") + name);
            return {};
        }
        auto s = it->get<std::string>();
        if (required_non_empty && s.empty()) fail(std::string("Field must not be empty: ") + name);
        if (s.size() > max) fail(std::string("Field too long: ") + name);
        // PostgreSQL ends a text at a NUL and SQLite does not: the two stores would disagree.
        // (Addresses are checked on their own; a password may hold any byte.)
        if (max == kMaxNameBytes && s.find('\0') != std::string::npos)
            fail(std::string("Field must not contain NUL: ") + name);
        return s;
    }

    // A whole number, or nothing when the member is absent or null.
    std::optional<long long> optional_integer(const char* name) {
        auto it = j_.find(name);
        if (it == j_.end() || it->is_null()) return std::nullopt;
        if (it->is_number_integer()) return it->get<long long>();
        if (it->is_number_float()) {
            double d = it->get<double>();
            if (d == static_cast<double>(static_cast<long long>(d)))
                return static_cast<long long>(d);
        }
        fail(std::string("Missing or invalid field: ") + name);
        return std::nullopt;
    }

    // A whole number given as a number or as decimal text.
    long long id(const char* name) {
        auto it = j_.find(name);
        if (it != j_.end() && it->is_number_integer()) return it->get<long long>();
        if (it != j_.end() && it->is_string()) {
            std::string s = it->get<std::string>();
            std::size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
            if (b != std::string::npos) {
                s = s.substr(b, e - b + 1);
                if (!s.empty() && s.size() < 19 &&
                    std::all_of(s.begin(), s.end(),
                                [](unsigned char c) { return std::isdigit(c); }))
                    return std::stoll(s);
            }
        }
        fail(std::string("Missing or invalid field: ") + name);
        return 0;
    }

    const std::optional<std::string>& problem() const { return problem_; }

  private:
    void fail(std::string p) {
        if (!problem_) problem_ = std::move(p);
    }
    const Json& j_;
    std::optional<std::string> problem_;
};

const std::size_t kMaxPassword = kMaxPasswordBytes;
const std::size_t kMaxName = kMaxNameBytes;
const std::size_t kMaxAddress = 320;

Response invalid_address() { return error(400, "Invalid email address"); }

// New addresses must not hold what would break the mail envelope or a list of recipients.
bool fit_for_mail(const std::string& address) {
    return address.find_first_of("<>,;\r\n") == std::string::npos;
}

constexpr long long kResetMailsPerDay = 5;
constexpr long long kDay = 24 * 3600;

// The client as rate limits count it: an IPv6 client by its /64, since one host commonly
// holds a whole /64 and could otherwise take a fresh address for every attempt.
std::string client_key(const std::string& client) {
    boost::system::error_code ec;
    auto a = boost::asio::ip::make_address(client, ec);
    if (ec || !a.is_v6()) return client;
    auto v6 = a.to_v6();
    if (v6.is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

// A code as it is compared: blanks around it dropped, ASCII letters in upper case (codes
// are drawn in upper case, and are often copied from a mail with a blank or typed in lower).
std::string code_as_drawn(std::string_view typed) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!typed.empty() && blank(typed.front())) typed.remove_prefix(1);
    while (!typed.empty() && blank(typed.back())) typed.remove_suffix(1);
    std::string code(typed);
    for (char& c : code)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return code;
}

std::string draw_code() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string code(6, ' ');
    for (char& c : code) c = kAlphabet[randombytes_uniform(36)];
    return code;
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
    for (auto& [k, v] : headers)
        if (k.size() == name.size() &&
            std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
                return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
            }))
            return v;
    return std::nullopt;
}

std::string Request::path() const { return target.substr(0, target.find('?')); }

// One request in progress: the parsed body, the present time, the helpers of every call.
struct Call {
    const AccountService& svc;
    const Request& req;
    long long now;
    Json body;
    std::string token_hash;  // of the caller's token, once caller() has accepted it

    AccountStore& store() const { return svc.store_; }
    const PasswordHasher& hasher() const { return svc.hasher_; }
    const ServiceOptions& options() const { return svc.options_; }
    const AttemptLimits& limits() const { return svc.options_.attempts; }
    void log(const std::string& line) const { svc.log_(line); }
    long long window_start() const {
        long long w = std::max<long long>(1, limits().window_seconds);
        return now - ((now % w) + w) % w;
    }

    Response too_many(long long retry_after) const {
        Response r = error(429, "Too many attempts. Please try again later.");
        r.headers.emplace_back("Retry-After", std::to_string(std::max<long long>(1, retry_after)));
        return r;
    }
    long long window_end() const {
        return window_start() + std::max<long long>(1, limits().window_seconds);
    }
    // The count of one client's tries on one address (or account).
    std::string pair_key(const std::string& kind, const std::string& key) const {
        return kind + "|pair|" + client_key(req.client) + "|" + key;
    }

    // Counts one attempt of `kind` for the client: a 429 once it passes its limit. With a
    // `key` (an address or account), also a 429 for this client when its failures on that
    // key reached the limit, or while it waits after its last failure (see failed()).
    // Clients that have not failed on the key are never held back by others' failures.
    std::optional<Response> admit(const std::string& kind,
                                  const std::optional<std::string>& key) const {
        long long start = window_start();
        if (limits().per_client > 0 &&
            store().count_attempt(kind + "|client|" + client_key(req.client), start) >
                limits().per_client)
            return too_many(window_end() - now);
        // A client already refused adds no rows: sprayed addresses must not grow the table.
        if (!key) return std::nullopt;
        const std::string pair = pair_key(kind, *key);
        if (limits().per_address > 0 && store().attempts(pair, start) >= limits().per_address)
            return too_many(window_end() - now);
        if (long long until = store().wait_until(pair); until > now) return too_many(until - now);
        return std::nullopt;
    }

    // Counts a failed attempt for the client on the key and for the key alone. Once the key
    // has failed more than the limit in the window, from whichever clients, the failing
    // client waits a delay that doubles with each further failure (at most the window),
    // told in the answer's Retry-After.
    void count_failure(const std::string& kind, const std::string& key, Response& answer) const {
        long long start = window_start();
        const std::string pair = pair_key(kind, key);
        store().count_attempt(pair, start);
        const long long limit = limits().per_address;
        if (limit <= 0) return;
        const long long n = store().count_attempt(kind + "|address|" + key, start);
        if (n <= limit) return;
        const long long delay = std::min<long long>(std::max<long long>(1, limits().window_seconds),
                                                    1LL << std::min<long long>(n - limit, 30));
        store().set_wait(pair, now + delay);
        answer.headers.emplace_back("Retry-After", std::to_string(delay));
    }
    Response failed(const std::string& kind, const std::string& key, Response answer) const {
        count_failure(kind, key, answer);
        return answer;
    }

    // The client got it right: its count on the key starts again.
    void succeeded(const std::string& kind, const std::string& key) const {
        store().forget_attempts({pair_key(kind, key)});
    }

    // admit(), then the attempt counts for this client on the key whatever its outcome.
    std::optional<Response> throttle(const std::string& kind, const std::string& key) const {
        if (auto r = admit(kind, key)) return r;
        store().count_attempt(pair_key(kind, key), window_start());
        return std::nullopt;
    }

    // At most kResetMailsPerDay reset requests per address in a (UTC) day, counted alike for
    // addresses with and without an account.
    std::optional<Response> daily_mails(const std::string& key) const {
        const long long day = now - ((now % kDay) + kDay) % kDay;
        if (store().count_attempt("mail|" + key, day) <= kResetMailsPerDay) return std::nullopt;
        return too_many(day + kDay - now);
    }

    // The account that the bearer token of the request belongs to, or the refusal. Only
    // these refusals are 401, so a client can tell an ended session from other refusals.
    std::variant<Account, Response> caller() {
        auto h = req.header("Authorization");
        std::string token;
        if (h && h->size() > 7 && lower(h->substr(0, 7)) == "bearer ") token = h->substr(7);
        auto refuse = [](const char* text) {
            Response r = error(401, text);
            r.headers.emplace_back("WWW-Authenticate", "Bearer");
            return r;
        };
        if (token.empty()) return refuse("Sign-in required");
        std::string digest = token_digest(token);
        auto owner = store().token_owner(digest, now, options().token_ttl_seconds);
        if (!owner) return refuse("Session expired. Please sign in again.");
        token_hash = std::move(digest);
        return *owner;
    }

    // The caller's account when it is the one named by `email`.
    std::variant<Account, Response> caller_named(const std::string& email) {
        auto who = caller();
        if (auto* a = std::get_if<Account>(&who); a && address_key(a->email) != address_key(email))
            return error(403, "Not authorised for this account");
        return who;
    }

    // Verifies a password against the account's hash, or against a dummy hash when there is
    // no account, so that both take the same time.
    bool password_matches(const std::optional<Account>& a, const std::string& password) const {
        if (!a) {
            hasher().verify(svc.dummy_hash_, password);
            return false;
        }
        return hasher().verify(a->password_hash, password);
    }
};

namespace {

using Handler = Response (*)(Call&, Fields&);

Response do_healthz(Call&, Fields&) { return json_response(200, Json{{"status", "ok"}}); }

Response do_register(Call& call, Fields& f) {
    NewAccount a;
    a.first_name = f.text("first_name", false, kMaxName);
    a.last_name = f.text("last_name", false, kMaxName);
    a.gender = f.text("gender", false, kMaxName);
    std::string email = f.text("email", true, kMaxAddress);
    std::string password = f.text("password", true, kMaxPassword);
    std::string type = lower(f.text("account_type", true, kMaxName));
    a.employees_number = f.optional_integer("employees_number");
    if (f.problem()) return error(400, *f.problem());
    // Each registration costs a hash: one client must not starve the others' sign-ins.
    if (auto r = call.admit("register", std::nullopt)) return *r;
    auto address = normalise_address(email);
    if (!address || !fit_for_mail(*address)) return invalid_address();
    a.email = *address;
    // Employee logins come only from their corporate account.
    if (type != "individual" && type != "corporal")
        return error(400, "account_type must be Individual or Corporal");
    if (a.employees_number && type != "corporal")
        return error(400, "Employees are only for corporate accounts");
    // Seats are handed out one per employee login: a company of none could use none.
    if (a.employees_number && *a.employees_number < 1)
        return error(400, "The number of employees must be at least 1.");
    a.account_type = type;
    if (call.store().find_by_email(a.email)) return error(409, "Email already exists");
    a.password_hash = call.hasher().hash(password);
    if (!call.store().create_account(a, call.now)) return error(409, "Email already exists");
    return message(201, "User created successfully!");
}

Response do_login(Call& call, Fields& f) {
    std::string email = f.text("email", false, kMaxAddress);
    std::string password = f.text("password", false, kMaxPassword);
    if (f.problem()) return error(400, *f.problem());
    const std::string key = address_key(email);
    if (auto r = call.admit("login", key)) return *r;
    auto address = normalise_address(email);
    auto a = address ? call.store().find_by_email(*address) : std::nullopt;
    if (!call.password_matches(a, password))
        return call.failed("login", key, error(401, "Invalid email or password"));
    call.succeeded("login", key);
    call.store().purge(call.now, call.window_start());
    call.store().set_last_signed_in(a->id, call.now);
    std::string token = new_token();
    call.store().add_token(token_digest(token), a->id, call.now + call.options().token_ttl_seconds,
                           call.now + call.options().token_max_age_seconds);

    Json out = Json::object();
    out["account_id"] = a->id;
    out["email"] = a->email;
    out["first_name"] = a->first_name;
    out["last_name"] = a->last_name;
    out["gender"] = a->gender;
    out["account_type"] = a->account_type;
    if (a->account_type == "corporal") out["employees_number"] = a->employees_number.value_or(0);
    if (a->corporate_email) out["corporate_email"] = *a->corporate_email;
    out["elapsed_time"] = a->elapsed_time ? Json(*a->elapsed_time) : Json(nullptr);
    if (a->last_signed_in) out["last_signed_in"] = format_http_date(*a->last_signed_in);
    out["token"] = token;
    return json_response(200, out);
}

Response do_check_email(Call& call, Fields& f) {
    std::string email = f.text("email", false, kMaxAddress);
    if (f.problem()) return error(400, *f.problem());
    if (auto r = call.throttle("check", address_key(email))) return *r;
    auto address = normalise_address(email);
    return json_response(
        200, Json{{"exists", address && call.store().find_by_email(*address).has_value()}});
}

Response do_request_reset_code(Call& call, Fields& f) {
    std::string email = f.text("email", true, kMaxAddress);
    if (f.problem()) return error(400, *f.problem());
    auto address = normalise_address(email);
    if (!address) return invalid_address();
    const std::string key = address_key(*address);
    if (auto r = call.throttle("reset-request", key)) return *r;
    if (!call.options().send_mail)
        return error(503, "Password reset by mail is not available on this service");
    // Whether the address has an account: nothing below answers differently.
    if (auto r = call.daily_mails(key)) return *r;
    const std::string sent = "A reset code has been sent to your email.";
    auto a = call.store().find_by_email(*address);
    const std::string code = draw_code();
    // Unknown addresses cost the hash that known ones do.
    const std::string code_hash = call.hasher().hash(code);
    if (!a) return message(200, sent);
    call.store().put_reset_code(a->id, code_hash, call.now + call.options().reset_code_ttl_seconds,
                                call.options().reset_code_tries);
    const std::string failure =
        call.options().send_mail(a->email, "Password Reset Code", "Your reset code is: " + code);
    if (!failure.empty()) {
        call.store().drop_reset_code(a->id);
        call.log("reset code mail for account " + std::to_string(a->id) +
                 " failed: " + log_escape(failure));
    }
    return message(200, sent);
}

Response do_verify_reset_code(Call& call, Fields& f) {
    std::string email = f.text("email", true, kMaxAddress);
    const std::string code = code_as_drawn(f.text("code", true, 64));
    if (f.problem()) return error(400, *f.problem());
    auto address = normalise_address(email);
    if (!address) return invalid_address();
    const std::string key = address_key(*address);
    if (auto r = call.admit("reset-verify", key)) return *r;
    // No account, no live code and a wrong code get one answer, each after one hash.
    const Response wrong = error(400, "The code you entered is incorrect.");
    auto a = call.store().find_by_email(*address);
    auto held = a ? call.store().claim_reset_try(a->id, call.now) : std::nullopt;
    if (!held) {
        call.password_matches(std::nullopt, code);
        return call.failed("reset-verify", key, wrong);
    }
    if (!call.hasher().verify(held->code_hash, code))
        return call.failed("reset-verify", key, wrong);
    // Of verifies that race with the right code, the one that takes the code gives the proof.
    if (!call.store().take_reset_code(a->id, held->code_hash)) return wrong;
    call.succeeded("reset-verify", key);
    const std::string proof = new_token();
    call.store().add_reset_proof(token_digest(proof), a->id,
                                 call.now + call.options().reset_code_ttl_seconds);
    return json_response(200, Json{{"reset_token", proof}});
}

Response do_change_password_by_email(Call& call, Fields& f) {
    std::string email = f.text("email", true, kMaxAddress);
    std::string password = f.text("new_password", true, kMaxPassword);
    if (f.problem()) return error(400, *f.problem());
    const std::string key = address_key(email);
    if (auto r = call.admit("reset", key)) return *r;
    const Response refused = error(403, "A valid reset code is required");
    auto it = call.body.find("reset_token");
    if (it == call.body.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return call.failed("reset", key, refused);
    auto id = call.store().take_reset_proof(token_digest(it->get<std::string>()), call.now);
    if (!id) return call.failed("reset", key, refused);
    auto a = call.store().find_by_id(*id);
    if (!a || address_key(a->email) != key) return call.failed("reset", key, refused);
    call.store().set_password(a->id, call.hasher().hash(password));
    // Every session ends with the forgotten password.
    call.store().revoke_tokens(a->id);
    call.log("password reset by mailed code for account " + std::to_string(a->id) + " from " +
             log_escape(call.req.client));
    return message(200, "Password updated successfully");
}

Response do_change_password(Call& call, Fields& f) {
    std::string email = f.text("email", false, kMaxAddress);
    std::string current = f.text("current_password", false, kMaxPassword);
    std::string password = f.text("new_password", true, kMaxPassword);
    if (f.problem()) return error(400, *f.problem());
    auto who = call.caller_named(email);
    if (auto* r = std::get_if<Response>(&who)) return *r;
    auto& a = std::get<Account>(who);
    // A stolen token must not become a way to guess the password.
    const std::string key = "account|" + std::to_string(a.id);
    if (auto r = call.admit("change", key)) return *r;
    if (!call.hasher().verify(a.password_hash, current))
        return call.failed("change", key, error(403, "Current password is incorrect"));
    call.succeeded("change", key);
    call.store().set_password(a.id, call.hasher().hash(password));
    // The other sessions end; the one that changed it goes on.
    call.store().revoke_tokens(a.id, call.token_hash);
    return message(200, "Password changed successfully");
}

Response do_update_profile(Call& call, Fields& f) {
    std::string first = f.text("first_name", false, kMaxName);
    std::string last = f.text("last_name", false, kMaxName);
    std::string email = f.text("email", true, kMaxAddress);
    long long id = f.id("account_id");
    if (f.problem()) return error(400, *f.problem());
    auto who = call.caller();
    if (auto* r = std::get_if<Response>(&who)) return *r;
    if (std::get<Account>(who).id != id) return error(403, "Not authorised for this account");
    auto address = normalise_address(email);
    if (!address) return invalid_address();
    // An address kept from before may stay; a new one must be fit to be mailed.
    if (address_key(*address) != address_key(std::get<Account>(who).email) &&
        !fit_for_mail(*address))
        return invalid_address();
    if (auto other = call.store().find_by_email(*address); other && other->id != id)
        return error(409, "Email already exists");
    switch (call.store().update_profile(id, first, last, *address)) {
        case AccountStore::ProfileResult::updated: {
            // The address as kept, so the client's record follows it exactly.
            Json out{{"message", "Profile updated successfully"}, {"email", *address}};
            return json_response(200, out);
        }
        case AccountStore::ProfileResult::email_taken:
            return error(409, "Email already exists");
        case AccountStore::ProfileResult::not_found:
            break;
    }
    return error(404, "User not found");
}

Response do_logout(Call& call, Fields&) {
    auto who = call.caller();
    if (auto* r = std::get_if<Response>(&who)) return *r;
    call.store().drop_token(call.token_hash);
    return message(200, "Logged out successfully");
}

constexpr long long kMaxPage = 1000;

Json employee_json(const EmployeeEntry& e) {
    return Json{{"email", e.email}, {"corporate_email", e.corporate_email}};
}

// The employee calls: the caller must be the corporate account that the call names.
// With `limit`, one page of at most that many (up to kMaxPage) after the cursor `after`, and
// the cursor of the next page; without, the whole list.
Response do_get_employee_data(Call& call, Fields& f) {
    std::string corporate = f.text("corporate_email", false, kMaxAddress);
    auto limit = f.optional_integer("limit");
    if (f.problem()) return error(400, *f.problem());
    long long after = 0;
    if (auto it = call.body.find("after"); it != call.body.end() && !it->is_null()) {
        const Json holder{{"after", *it}};
        Fields cursor(holder);
        after = cursor.id("after");
        if (!limit || cursor.problem()) return error(400, "Missing or invalid field: after");
    }
    if (limit && *limit < 1) return error(400, "Missing or invalid field: limit");
    auto who = call.caller_named(corporate);
    if (auto* r = std::get_if<Response>(&who)) return *r;
    const long long id = std::get<Account>(who).id;
    Json list = Json::array();
    if (!limit) {
        for (auto& e : call.store().list_employees(id)) list.push_back(employee_json(e));
        return json_response(200, list);
    }
    auto page = call.store().employee_page(id, after, std::min(*limit, kMaxPage));
    for (auto& e : page.entries) list.push_back(employee_json(e));
    Json next = page.next_after ? Json(std::to_string(*page.next_after)) : Json(nullptr);
    return json_response(200, Json{{"employees", std::move(list)}, {"next", std::move(next)}});
}

Response do_delete_employees(Call& call, Fields& f) {
    std::string corporate = f.text("corporate_email", false, kMaxAddress);
    if (f.problem()) return error(400, *f.problem());
    auto who = call.caller_named(corporate);
    if (auto* r = std::get_if<Response>(&who)) return *r;
    long long n = call.store().delete_employees(std::get<Account>(who).id);
    return message(
        200, std::to_string(n) + (n == 1 ? " employee login deleted" : " employee logins deleted"));
}

Response do_delete_employee(Call& call, Fields& f) {
    std::string email = f.text("email", false, kMaxAddress);
    std::string corporate = f.text("corporate_email", false, kMaxAddress);
    if (f.problem()) return error(400, *f.problem());
    auto who = call.caller_named(corporate);
    if (auto* r = std::get_if<Response>(&who)) return *r;
    if (!call.store().delete_employee(std::get<Account>(who).id, email))
        return error(404, "Employee not found");
    return message(200, "Employee deleted successfully");
}

Response do_create_employee(Call& call, Fields& f) {
    std::string email = f.text("email", true, kMaxAddress);
    std::string password = f.text("password", true, kMaxPassword);
    std::string corporate = f.text("corporate_email", false, kMaxAddress);
    if (f.problem()) return error(400, *f.problem());
    auto who = call.caller_named(corporate);
    if (auto* r = std::get_if<Response>(&who)) return *r;
    auto& corp = std::get<Account>(who);
    if (corp.account_type != "corporal")
        return error(403, "Only corporate accounts can create employee logins");
    auto address = normalise_address(email);
    if (!address || !fit_for_mail(*address)) return invalid_address();
    if (call.store().find_by_email(*address)) return error(409, "Email already exists");
    switch (call.store().create_employee(corp.email, *address, call.hasher().hash(password),
                                         call.now)) {
        case AccountStore::EmployeeResult::created:
            return message(201, "Employee login created successfully");
        case AccountStore::EmployeeResult::email_taken:
            return error(409, "Email already exists");
        case AccountStore::EmployeeResult::no_seat:
            return error(409, "No available seats");
        case AccountStore::EmployeeResult::not_corporate:
            return error(403, "Only corporate accounts can create employee logins");
        case AccountStore::EmployeeResult::no_corporate:
            break;
    }
    return error(404, "User not found");
}

const std::string kSeatPrefix = "/api/user_data/";

Response do_seat_counts(Call& call, Fields&) {
    auto email = decode_segment(std::string_view(call.req.path()).substr(kSeatPrefix.size()));
    if (!email) return error(400, "Invalid address in path");
    auto who = call.caller_named(*email);
    if (auto* r = std::get_if<Response>(&who)) return *r;
    auto& a = std::get<Account>(who);
    return json_response(200, Json{{"employees_number", a.employees_number.value_or(0)},
                                   {"existing_employees", call.store().count_employees(a.id)}});
}

// Every call the service answers. `prefix`: the path is followed by one segment.
struct Route {
    std::string_view method;
    std::string_view path;
    bool prefix;
    bool hashes;  // spends time on password hashing (or a mail): run on the slow workers
    bool body;    // reads a JSON object body
    Handler handler;
};

constexpr Route kRoutes[] = {
    {"GET", "/healthz", false, false, false, do_healthz},
    {"POST", "/api/register", false, true, true, do_register},
    {"POST", "/api/login", false, true, true, do_login},
    {"POST", "/api/check-email", false, false, true, do_check_email},
    {"POST", "/api/request_reset_code", false, true, true, do_request_reset_code},
    {"POST", "/api/verify_reset_code", false, true, true, do_verify_reset_code},
    {"POST", "/api/change_password_by_email", false, true, true, do_change_password_by_email},
    {"PUT", "/api/change_password", false, true, true, do_change_password},
    {"PUT", "/api/update_profile", false, false, true, do_update_profile},
    {"POST", "/api/logout", false, false, false, do_logout},
    {"POST", "/api/get_employee_data", false, false, true, do_get_employee_data},
    {"POST", "/api/delete_employee", false, false, true, do_delete_employee},
    {"POST", "/api/create_employee", false, true, true, do_create_employee},
    {"POST", "/api/delete_employees", false, false, true, do_delete_employees},
    {"GET", "/api/user_data/", true, false, false, do_seat_counts},
};

const Route* find_route(std::string_view path) {
    for (const Route& r : kRoutes)
        if (r.prefix ? path.substr(0, r.path.size()) == r.path : path == r.path) return &r;
    return nullptr;
}

}  // namespace

bool route_hashes(std::string_view method, std::string_view path) {
    path = path.substr(0, path.find('?'));
    const Route* r = find_route(path);
    return r && r->hashes && r->method == method;
}

AccountService::AccountService(AccountStore& store, const PasswordHasher& hasher,
                               ServiceOptions options, Now now, Log log)
    : store_(store),
      hasher_(hasher),
      options_(std::move(options)),
      now_(std::move(now)),
      log_(std::move(log)) {
    if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
    if (!log_) log_ = [](const std::string&) {};
    dummy_hash_ = hasher_.hash(new_token());
    for (const auto& [id, email] : store_.address_clashes())
        log_("account " + std::to_string(id) + " (" + log_escape(email) +
             ") shares its address key with an older account: it signs in by this exact address "
             "only");
}

bool AccountService::is_slow(const Request& r) { return route_hashes(r.method, r.path()); }

Response AccountService::handle(const Request& request) const {
    try {
        return route(request);
    } catch (const DatabaseUnavailable& e) {
        log_("database unavailable: " + log_escape(e.what()));
        Response r = error(503, "try again");
        r.headers.emplace_back("Retry-After", "1");
        return r;
    } catch (const Unavailable& e) {
        log_("unavailable: " + log_escape(e.what()));
        Response r = error(503, e.answer());
        r.headers.emplace_back("Retry-After", "5");
        return r;
    } catch (const std::exception& e) {
        log_("error: " + log_escape(e.what()));
        return error(500, "Internal server error");
    }
}

Response AccountService::route(const Request& req) const {
    using namespace std::chrono;
    const std::string path = req.path();
    Call call{*this, req, duration_cast<seconds>(now_().time_since_epoch()).count(), {}, {}};
    const Route* route = find_route(path);
    if (!route) return error(404, "Not found");
    if (req.method != route->method) return error(405, "Method not allowed");
    Fields f(call.body);
    if (route->body) {
        if (req.body.size() > options_.max_body) return error(413, "Request body too large");
        call.body = Json::parse(req.body, nullptr, false);
        if (!call.body.is_object()) return error(400, "Request body must be a JSON object");
    }
    return route->handler(call, f);
}

}  // namespace stavora::server
