/*
 * Turns account actions into JSON requests to the account service and its answers into checked
 * values for the rest of the program. The public calls build a body and pass it to send(), which
 * adds the session token through send_once(), renews an expired session once through
 * renew_session(), and throws CallEnded when the session is over or the service answers 429. Other
 * statuses go back to the calling method. login_to_api() sets the token and the signed-in address
 * that later calls and renewals depend on; forget_token() clears both.
 */
#include "account/account_client.h"

#include <algorithm>
#include <cstdlib>

#include "account/time_format.h"
#include "platform/local_file.h"
#include "platform/console.h"

namespace stavora {

namespace {

// Compact JSON text. Invalid UTF-8 is replaced instead of making the library throw, so odd input
// cannot break off a request.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// An answer as JSON; discarded when it is not JSON or nests deeper than the client reads.
Json parse_limited(const std::string& text) {
    // The depth is checked before parsing. A discarded value is neither an object nor an array, so
    // the callers' type checks reject it like any other wrong answer.
    if (!json_depth_within(text)) return Json(Json::value_t::discarded);
    return Json::parse(text, nullptr, false);
}

// Gives the members that pages read the types they rely on (see login_to_api).
void normalise_record(Json& record) {
    // A null member is removed, so readers see it as missing; any other non-string becomes its
    // JSON text, for example 5 becomes "5".
    for (const char* name : {"email", "first_name", "last_name", "account_type", "gender", "corporate_email"}) {
        auto it = record.find(name);
        if (it == record.end()) continue;
        if (it->is_null())
            record.erase(it);
        else if (!it->is_string())
            *it = dump(*it);
    }
    if (auto it = record.find("account_id"); it != record.end()) {
        if (it->is_null())
            record.erase(it);
        else if (!it->is_string() && !it->is_number())
            *it = dump(*it);
    }
    // After this step elapsed_time is always present, as a number or null. A string counts only
    // when strtod reads it to the end: "12.5" gives 12.5, while "12x" and "" give null.
    auto it = record.find("elapsed_time");
    if (it == record.end()) {
        record["elapsed_time"] = nullptr;
    } else if (it->is_string()) {
        const std::string& s = it->get_ref<const std::string&>();
        char* end = nullptr;
        double d = s.empty() ? 0 : std::strtod(s.c_str(), &end);
        *it = (!s.empty() && end && *end == '\0') ? Json(d) : Json(nullptr);
    } else if (!it->is_number()) {
        *it = nullptr;
    }
}

}  // namespace

std::string normalise_base_url(std::string url) {
    while (!url.empty() && (url.back() == ' ' || url.back() == '\n')) url.pop_back();
    while (!url.empty() && url.front() == ' ') url.erase(url.begin());
    if (url.find("://") == std::string::npos) url = "http://" + url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    std::size_t host = url.find("://") + 3;
    std::size_t end = url.find('/', host);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(host, end - host);
    std::size_t bracket = authority.rfind(']');
    std::size_t colon = authority.rfind(':');
    // Colons inside a bracketed IPv6 host are not port separators; only one after the closing
    // bracket counts.
    bool has_port = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    if (!has_port) url.insert(end, ":5000");
    return url;
}

// Percent-encodes the bytes that may not stand in one path segment. "a/b@c" becomes "a%2Fb@c": the
// slash is 0x2F, so its high half gives '2' and its low half 'F'. The loop variable is unsigned
// because a negative char would index outside the hex table.
std::string encode_path_segment(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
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

AccountClient::AccountClient(HttpClient& http, std::string base_url, const Clock& clock)
    : http_(http), base_url_(normalise_base_url(std::move(base_url))), clock_(clock) {}

// Retry-After is used only when it is all digits and at most 11 long, which std::stoll can always
// hold; anything else, such as a date, counts as 60 seconds. Minutes are rounded up and never
// below one: 0 and 60 give 1, 61 gives 2.
std::string too_many_attempts_text(const std::string& retry_after) {
    long long seconds = 60;
    if (!retry_after.empty() && retry_after.size() < 12 &&
        retry_after.find_first_not_of("0123456789") == std::string::npos)
        seconds = std::stoll(retry_after);
    const long long minutes = std::max<long long>(1, (seconds + 59) / 60);
    return "Too many attempts. Please try again in " + std::to_string(minutes) +
           (minutes == 1 ? " minute." : " minutes.");
}

// Only the client's own state is cleared; no request goes to the service. The callback runs last
// and so finds the client already signed out.
void AccountClient::forget_token() {
    token_.clear();
    signed_in_email_.clear();
    if (feedback_.signed_out) feedback_.signed_out();
}

HttpResponse AccountClient::send_once(const char* method, const std::string& path,
                                      const std::optional<Json>& body) {
    HttpHeaders headers;
    if (!token_.empty()) headers.emplace_back("Authorization", "Bearer " + token_);
    std::optional<std::string> text;
    if (body) text = dump(*body);
    return http_.request(method, base_url_ + path, text, headers);
}

// Signs in again with the stored password of the signed-in address. It calls send_once() because
// send() would treat a refusal as an ended session itself. The old token is dropped first, so the
// login goes out without it and a failed renewal leaves no token behind.
bool AccountClient::renew_session() {
    if (!credentials_ || signed_in_email_.empty()) return false;
    const auto password = credentials_->get(signed_in_email_);
    if (!password) return false;
    Json body = Json::object();
    body["email"] = signed_in_email_;
    body["password"] = *password;
    token_.clear();
    const HttpResponse r = send_once("POST", "/api/login", body);
    if (r.status != 200) return false;
    const Json j = parse_limited(r.body);
    if (!j.is_object() || !j.contains("token") || !j["token"].is_string()) return false;
    token_ = j["token"].get<std::string>();
    return !token_.empty();
}

HttpResponse AccountClient::send(const char* method, const std::string& path, const std::optional<Json>& body) {
    // Held until send() returns or throws, so it also spans a renewal and the repeated request.
    const std::shared_ptr<void> busy = feedback_.busy ? feedback_.busy() : nullptr;
    const bool had_token = !token_.empty();
    HttpResponse r = send_once(method, path, body);
    // Without a token a 401 is an ordinary answer, such as a refused sign-in, and goes to the
    // caller. With one, the request is repeated at most once; if renewal fails, r still holds the
    // first 401 and the check below ends the session.
    if (r.status == 401 && had_token) {
        if (renew_session()) r = send_once(method, path, body);
        if (r.status == 401) {
            // Nothing half done: the action stops here and the user signs in anew.
            token_.clear();
            console::line("The session has ended.");
            if (feedback_.session_ended) feedback_.session_ended(kSessionEndedText);
            throw CallEnded("the session has ended");
        }
    }
    if (r.status == 429) {
        const std::string text = too_many_attempts_text(r.header("Retry-After"));
        console::line(text);
        if (feedback_.too_many_attempts) feedback_.too_many_attempts(text);
        throw CallEnded("too many attempts");
    }
    return r;
}

std::pair<bool, std::string> AccountClient::register_to_api(const std::string& first_name,
                                                            const std::string& last_name, const std::string& gender,
                                                            const std::string& email, const std::string& password,
                                                            const std::string& account_type,
                                                            std::optional<long long> employees_number) {
    // One value fills both employees_number and available; without a number both are sent as null.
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
    HttpResponse r = send("POST", "/api/register", body);
    std::pair<bool, std::string> result;
    if (r.status == 201)
        result = {true, "User created successfully!"};
    else if (r.status == 409)
        result = {false, "That email already exists!"};
    else
        result = {false, "Invalid request"};
    console::line(result.second);
    return result;
}

UserRecord AccountClient::login_to_api(const std::string& email, const std::string& password) {
    // A sign-in starts a new session: the earlier token is not sent for the new account.
    token_.clear();
    Json body = Json::object();
    body["email"] = email;
    body["password"] = password;
    HttpResponse r = send("POST", "/api/login", body);
    if (r.status != 200) {
        console::line("Invalid email or password");
        return nullptr;
    }
    Json record = parse_limited(r.body);
    if (!record.is_object()) {
        console::error("Sign-in answer is not a JSON object");
        return nullptr;
    }
    // The token moves into the client and is erased from the record even when it is not a string,
    // so it never reaches the record's readers.
    if (auto it = record.find("token"); it != record.end()) {
        if (it->is_string()) token_ = it->get<std::string>();
        record.erase(it);
    }
    normalise_record(record);
    // Set only after a successful sign-in; renew_session() looks up the stored password under this
    // address.
    signed_in_email_ = email;

    auto it = record.find("last_signed_in");
    // From here last_signed_in always ends up as text: "0m" when missing, null or empty, a
    // relative time when the date parses, and otherwise the text as received.
    if (it == record.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) {
        console::line("Login successful! No previous sign-in recorded.");
        record["last_signed_in"] = "0m";
    } else if (!it->is_string()) {
        // Shown as text by the dashboards, so it is kept as text.
        std::string text = dump(*it);
        console::line("Error parsing last_signed_in date: expected a date text, got ", text);
        *it = text;
    } else {
        auto parsed = parse_sign_in_date(it->get<std::string>());
        if (auto* reason = std::get_if<std::string>(&parsed)) {
            console::line("Error parsing last_signed_in date: ", *reason);
        } else {
            std::string text = format_time_difference(clock_.now() - std::get<std::chrono::sys_seconds>(parsed));
            console::line("Login successful! Last signed in: ", text, " ago");
            *it = text + " ago";
        }
    }
    return make_record(std::move(record));
}

// False also covers a status other than 200 and an answer without a boolean "exists"; only a 200
// answer that cannot be read as JSON throws.
bool AccountClient::check_email_exists(const std::string& email) {
    HttpResponse r = send("POST", "/api/check-email", Json{{"email", email}});
    if (r.status != 200) return false;
    Json j = parse_limited(r.body);
    if (j.is_discarded()) throw InvalidAnswer("address check: the answer is not JSON");
    if (!j.is_object()) return false;
    auto it = j.find("exists");
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

// Drops the ok flag and the error text, so a refused request looks like an empty list here;
// employee_list() tells the two apart.
std::vector<Json> AccountClient::get_employee_data(const std::string& corporate_email) {
    return employee_list(corporate_email).entries;
}

EmployeeListAnswer AccountClient::employee_list(const std::string& corporate_email) {
    HttpResponse r = send("POST", "/api/get_employee_data", Json{{"corporate_email", corporate_email}});
    EmployeeListAnswer answer;
    if (r.status != 200) {
        const Json e = parse_limited(r.body);
        answer.error = "Unknown error";
        // The member is tested before it is read, because operator[] on a const Json requires the
        // key to exist.
        if (e.is_object() && e.contains("error") && !e["error"].is_null())
            answer.error = e["error"].is_string() ? e["error"].get<std::string>() : dump(e["error"]);
        return answer;
    }
    answer.ok = true;
    std::vector<Json>& out = answer.entries;
    Json j = parse_limited(r.body);
    if (!j.is_array()) throw InvalidAnswer("employee list: the answer is not a JSON list");
    for (auto& e : j) {
        // Elements that are not objects are skipped. In the others both address members become
        // strings, "" when missing or null, and further members are kept as they came.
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
    return answer;
}

bool AccountClient::delete_employee(const std::string& email, const std::string& corporate_email) {
    Json body = Json::object();
    body["email"] = email;
    body["corporate_email"] = corporate_email;
    return send("POST", "/api/delete_employee", body).status == 200;
}

HttpResponse AccountClient::change_password_by_email(const std::string& email, const std::string& new_password,
                                                     const std::string& reset_token) {
    Json body = Json::object();
    body["email"] = email;
    body["new_password"] = new_password;
    // Left out when empty, so the service sees no reset_token member rather than an empty one.
    if (!reset_token.empty()) body["reset_token"] = reset_token;
    return send("POST", "/api/change_password_by_email", body);
}

HttpResponse AccountClient::request_reset_code(const std::string& email) {
    return send("POST", "/api/request_reset_code", Json{{"email", email}});
}

HttpResponse AccountClient::verify_reset_code(const std::string& email, const std::string& code) {
    Json body = Json::object();
    body["email"] = email;
    body["code"] = code;
    return send("POST", "/api/verify_reset_code", body);
}

HttpResponse AccountClient::change_password(const std::string& email, const std::string& current_password,
                                            const std::string& new_password) {
    Json body = Json::object();
    body["email"] = email;
    body["current_password"] = current_password;
    body["new_password"] = new_password;
    return send("PUT", "/api/change_password", body);
}

HttpResponse AccountClient::update_profile(const std::string& first_name, const std::string& last_name,
                                           const std::string& email, const std::string& account_id) {
    Json body = Json::object();
    body["first_name"] = first_name;
    body["last_name"] = last_name;
    body["email"] = email;
    body["account_id"] = account_id;
    HttpResponse r = send("PUT", "/api/update_profile", body);
    if (r.status == 200 && !token_.empty()) {
        // The session follows the address; the service keeps the token valid across it.
        const Json j = parse_limited(r.body);
        // The address in the answer takes precedence over the one sent. Without this update,
        // renew_session() would sign in with the old address.
        signed_in_email_ = j.is_object() && j.contains("email") && j["email"].is_string()
                               ? j["email"].get<std::string>()
                               : email;
    }
    return r;
}

HttpResponse AccountClient::create_employee(const std::string& email, const std::string& password,
                                            const std::string& corporate_email) {
    Json body = Json::object();
    body["email"] = email;
    body["password"] = password;
    body["corporate_email"] = corporate_email;
    return send("POST", "/api/create_employee", body);
}

HttpResponse AccountClient::delete_employees(const std::string& corporate_email) {
    return send("POST", "/api/delete_employees", Json{{"corporate_email", corporate_email}});
}

HttpResponse AccountClient::seat_counts(const std::string& corporate_email) {
    // The address is part of the path here, so it is encoded; a slash in it would otherwise split
    // the segment.
    return send("GET", "/api/user_data/" + encode_path_segment(corporate_email), std::nullopt);
}

}  // namespace stavora
