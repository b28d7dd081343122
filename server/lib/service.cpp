#include "service.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <variant>

#include "http_date.h"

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

Response error(int status, const std::string& text) { return json_response(status, Json{{"error", text}}); }

Response message(int status, const std::string& text) { return json_response(status, Json{{"message", text}}); }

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
        return s;
    }

    // A whole number, or nothing when the member is absent or null.
    std::optional<long long> optional_integer(const char* name) {
        auto it = j_.find(name);
        if (it == j_.end() || it->is_null()) return std::nullopt;
        if (it->is_number_integer()) return it->get<long long>();
        if (it->is_number_float()) {
            double d = it->get<double>();
            if (d == static_cast<double>(static_cast<long long>(d))) return static_cast<long long>(d);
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
                if (!s.empty() && s.size() < 19 && std::all_of(s.begin(), s.end(), ::isdigit)) return std::stoll(s);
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

const std::size_t kMaxPassword = 1024;
const std::size_t kMaxName = 200;

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
    for (auto& [k, v] : headers)
        if (k.size() == name.size() &&
            std::equal(k.begin(), k.end(), name.begin(),
                       [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); }))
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

    AccountStore& store() const { return svc.store_; }
    const AttemptLimits& limits() const { return svc.options_.attempts; }
    long long window_start() const {
        long long w = std::max<long long>(1, limits().window_seconds);
        return now - ((now % w) + w) % w;
    }

    // Counts one attempt of `kind` for the client and for the address; a 429 once either passes its limit.
    std::optional<Response> throttle(const std::string& kind, const std::string& email) const {
        long long start = window_start();
        auto over = [&](const std::string& key, long long limit) {
            return limit > 0 && store().count_attempt(kind + "|" + key, start) > limit;
        };
        if (over("client|" + req.client, limits().per_client) || over("address|" + lower(email), limits().per_address)) {
            Response r = error(429, "Too many attempts. Please try again later.");
            long long w = std::max<long long>(1, limits().window_seconds);
            r.headers.emplace_back("Retry-After", std::to_string(start + w - now));
            return r;
        }
        return std::nullopt;
    }

    // The account that the bearer token of the request belongs to, or the refusal.
    std::variant<Account, Response> caller() const {
        auto h = req.header("Authorization");
        std::string token;
        if (h && h->size() > 7 && lower(h->substr(0, 7)) == "bearer ") token = h->substr(7);
        if (token.empty()) return error(401, "Sign-in required");
        auto owner = store().token_owner(token_digest(token), now);
        if (!owner) return error(401, "Session expired. Please sign in again.");
        return *owner;
    }

    // The caller's account when it is the one named by `email`.
    std::variant<Account, Response> caller_named(const std::string& email) const {
        auto who = caller();
        if (auto* a = std::get_if<Account>(&who); a && a->email != email)
            return error(403, "Not authorised for this account");
        return who;
    }
};

AccountService::AccountService(AccountStore& store, const PasswordHasher& hasher, ServiceOptions options, Now now,
                               Log log)
    : store_(store), hasher_(hasher), options_(options), now_(std::move(now)), log_(std::move(log)) {
    if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
    if (!log_) log_ = [](const std::string&) {};
}

bool AccountService::is_slow(const Request& r) {
    auto p = r.path();
    return p == "/api/login" || p == "/api/register" || p == "/api/change_password" ||
           p == "/api/change_password_by_email" || p == "/api/create_employee";
}

Response AccountService::handle(const Request& request) const {
    try {
        return route(request);
    } catch (const std::exception& e) {
        log_(std::string("error: ") + e.what());
        return error(500, "Internal server error");
    }
}

Response AccountService::route(const Request& req) const {
    using namespace std::chrono;
    const std::string path = req.path();
    Call call{*this, req, duration_cast<seconds>(now_().time_since_epoch()).count(), {}};

    static const std::string seat_prefix = "/api/user_data/";
    struct Route {
        const char* path;
        const char* method;
    };
    static const Route routes[] = {
        {"/api/register", "POST"},          {"/api/login", "POST"},
        {"/api/check-email", "POST"},       {"/api/change_password_by_email", "POST"},
        {"/api/change_password", "PUT"},    {"/api/update_profile", "PUT"},
        {"/api/get_employee_data", "POST"}, {"/api/delete_employee", "POST"},
        {"/api/create_employee", "POST"},   {"/api/delete_employees", "POST"},
    };

    if (path.rfind(seat_prefix, 0) == 0) {
        if (req.method != "GET") return error(405, "Method not allowed");
        auto email = decode_segment(std::string_view(path).substr(seat_prefix.size()));
        if (!email) return error(400, "Invalid address in path");
        auto who = call.caller_named(*email);
        if (auto* r = std::get_if<Response>(&who)) return *r;
        auto& a = std::get<Account>(who);
        return json_response(200, Json{{"employees_number", a.employees_number.value_or(0)},
                                       {"existing_employees", store_.count_employees(a.id)}});
    }

    auto route = std::find_if(std::begin(routes), std::end(routes), [&](const Route& r) { return path == r.path; });
    if (route == std::end(routes)) return error(404, "Not found");
    if (req.method != route->method) return error(405, "Method not allowed");
    if (req.body.size() > options_.max_body) return error(413, "Request body too large");
    call.body = Json::parse(req.body, nullptr, false);
    if (!call.body.is_object()) return error(400, "Request body must be a JSON object");
    Fields f(call.body);

    if (path == "/api/register") {
        NewAccount a;
        a.first_name = f.text("first_name", false, kMaxName);
        a.last_name = f.text("last_name", false, kMaxName);
        a.gender = f.text("gender", false, kMaxName);
        a.email = f.text("email", true);
        std::string password = f.text("password", true, kMaxPassword);
        std::string type = lower(f.text("account_type", true, kMaxName));
        a.employees_number = f.optional_integer("employees_number");
        if (f.problem()) return error(400, *f.problem());
        // Employee logins come only from their corporate account.
        if (type != "individual" && type != "corporal")
            return error(400, "account_type must be Individual or Corporal");
        if (a.employees_number && type != "corporal")
            return error(400, "Employees are only for corporate accounts");
        a.account_type = type;
        a.password_hash = hasher_.hash(password);
        if (!store_.create_account(a, call.now)) return error(409, "Email already exists");
        return message(201, "User created successfully!");
    }

    if (path == "/api/login") {
        std::string email = f.text("email", false, kMaxName * 2);
        std::string password = f.text("password", false, kMaxPassword);
        if (f.problem()) return error(400, *f.problem());
        if (auto r = call.throttle("login", email)) return *r;
        auto a = store_.find_by_email(email);
        if (!a || !hasher_.verify(a->password_hash, password)) return error(401, "Invalid email or password");
        store_.purge(call.now, call.window_start());
        store_.set_last_signed_in(a->id, call.now);
        std::string token = new_token();
        store_.add_token(token_digest(token), a->id, call.now + options_.token_ttl_seconds);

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

    if (path == "/api/check-email") {
        std::string email = f.text("email", false, kMaxName * 2);
        if (f.problem()) return error(400, *f.problem());
        if (auto r = call.throttle("check", email)) return *r;
        return json_response(200, Json{{"exists", store_.find_by_email(email).has_value()}});
    }

    if (path == "/api/change_password_by_email") {
        std::string email = f.text("email", true);
        std::string password = f.text("new_password", true, kMaxPassword);
        if (f.problem()) return error(400, *f.problem());
        if (auto r = call.throttle("reset", email)) return *r;
        auto id = store_.set_password(email, hasher_.hash(password));
        if (!id) return error(404, "User not found");
        // Sessions opened with the old password end with it.
        store_.revoke_tokens(*id);
        log_("password reset by address for " + email + " from " + req.client);
        return message(200, "Password updated successfully");
    }

    if (path == "/api/change_password") {
        std::string email = f.text("email");
        std::string current = f.text("current_password", false, kMaxPassword);
        std::string password = f.text("new_password", true, kMaxPassword);
        if (f.problem()) return error(400, *f.problem());
        auto who = call.caller_named(email);
        if (auto* r = std::get_if<Response>(&who)) return *r;
        auto& a = std::get<Account>(who);
        if (!hasher_.verify(a.password_hash, current)) return error(401, "Current password is incorrect");
        store_.set_password(a.email, hasher_.hash(password));
        return message(200, "Password changed successfully");
    }

    if (path == "/api/update_profile") {
        std::string first = f.text("first_name", false, kMaxName);
        std::string last = f.text("last_name", false, kMaxName);
        std::string email = f.text("email", true);
        long long id = f.id("account_id");
        if (f.problem()) return error(400, *f.problem());
        auto who = call.caller();
        if (auto* r = std::get_if<Response>(&who)) return *r;
        if (std::get<Account>(who).id != id) return error(403, "Not authorised for this account");
        switch (store_.update_profile(id, first, last, email)) {
        case AccountStore::ProfileResult::updated: return message(200, "Profile updated successfully");
        case AccountStore::ProfileResult::email_taken: return error(409, "Email already exists");
        case AccountStore::ProfileResult::not_found: break;
        }
        return error(404, "User not found");
    }

    // The employee calls: the caller must be the corporate account that the call names.
    std::string corporate = f.text("corporate_email");
    if (path == "/api/get_employee_data" || path == "/api/delete_employees") {
        if (f.problem()) return error(400, *f.problem());
        auto who = call.caller_named(corporate);
        if (auto* r = std::get_if<Response>(&who)) return *r;
        auto& a = std::get<Account>(who);
        if (path == "/api/delete_employees") {
            long long n = store_.delete_employees(a.id);
            return message(200, std::to_string(n) + (n == 1 ? " employee login deleted" : " employee logins deleted"));
        }
        Json list = Json::array();
        for (auto& e : store_.list_employees(a.id))
            list.push_back(Json{{"email", e.email}, {"corporate_email", e.corporate_email}});
        return json_response(200, list);
    }

    if (path == "/api/delete_employee") {
        std::string email = f.text("email");
        if (f.problem()) return error(400, *f.problem());
        auto who = call.caller_named(corporate);
        if (auto* r = std::get_if<Response>(&who)) return *r;
        if (!store_.delete_employee(std::get<Account>(who).id, email)) return error(404, "Employee not found");
        return message(200, "Employee deleted successfully");
    }

    // create_employee
    std::string email = f.text("email", true);
    std::string password = f.text("password", true, kMaxPassword);
    if (f.problem()) return error(400, *f.problem());
    auto who = call.caller_named(corporate);
    if (auto* r = std::get_if<Response>(&who)) return *r;
    if (std::get<Account>(who).account_type != "corporal")
        return error(403, "Only corporate accounts can create employee logins");
    switch (store_.create_employee(corporate, email, hasher_.hash(password), call.now)) {
    case AccountStore::EmployeeResult::created: return message(201, "Employee login created successfully");
    case AccountStore::EmployeeResult::email_taken: return error(409, "Email already exists");
    case AccountStore::EmployeeResult::no_seat: return error(409, "No available seats");
    case AccountStore::EmployeeResult::not_corporate:
        return error(403, "Only corporate accounts can create employee logins");
    case AccountStore::EmployeeResult::no_corporate: break;
    }
    return error(404, "User not found");
}

}  // namespace stavora::server
