#include "account/account_client.h"

#include <cstdlib>
#include <iostream>

#include "account/time_format.h"

namespace stavora {

namespace {

const SystemClock& system_clock_instance() {
    static const SystemClock clock;
    return clock;
}

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Gives the members that pages read the types they rely on (see login_to_api).
void normalise_record(Json& record) {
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
    bool has_port = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    if (!has_port) url.insert(end, ":5000");
    return url;
}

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

AccountClient::AccountClient(HttpClient& http, std::string base_url)
    : AccountClient(http, std::move(base_url), system_clock_instance()) {}

AccountClient::AccountClient(HttpClient& http, std::string base_url, const Clock& clock)
    : http_(http), base_url_(normalise_base_url(std::move(base_url))), clock_(clock) {}

HttpResponse AccountClient::send(const char* method, const std::string& path, const std::optional<Json>& body) {
    HttpHeaders headers;
    if (!token_.empty()) headers.emplace_back("Authorization", "Bearer " + token_);
    std::optional<std::string> text;
    if (body) text = dump(*body);
    return http_.request(method, base_url_ + path, text, headers);
}

std::pair<bool, std::string> AccountClient::register_to_api(const std::string& first_name,
                                                            const std::string& last_name, const std::string& gender,
                                                            const std::string& email, const std::string& password,
                                                            const std::string& account_type,
                                                            std::optional<long long> employees_number) {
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
    std::cout << result.second << std::endl;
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
        std::cout << "Invalid email or password" << std::endl;
        return nullptr;
    }
    Json record = Json::parse(r.body, nullptr, false);
    if (!record.is_object()) {
        std::cerr << "Sign-in answer is not a JSON object" << std::endl;
        return nullptr;
    }
    if (auto it = record.find("token"); it != record.end()) {
        if (it->is_string()) token_ = it->get<std::string>();
        record.erase(it);
    }
    normalise_record(record);

    auto it = record.find("last_signed_in");
    if (it == record.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) {
        std::cout << "Login successful! No previous sign-in recorded." << std::endl;
        record["last_signed_in"] = "0m";
    } else if (!it->is_string()) {
        // Shown as text by the dashboards, so it is kept as text.
        std::string text = dump(*it);
        std::cout << "Error parsing last_signed_in date: expected a date text, got " << text << std::endl;
        *it = text;
    } else {
        auto parsed = parse_sign_in_date(it->get<std::string>());
        if (auto* reason = std::get_if<std::string>(&parsed)) {
            std::cout << "Error parsing last_signed_in date: " << *reason << std::endl;
        } else {
            std::string text = format_time_difference(clock_.now() - std::get<std::chrono::sys_seconds>(parsed));
            std::cout << "Login successful! Last signed in: " << text << " ago" << std::endl;
            *it = text + " ago";
        }
    }
    return make_record(std::move(record));
}

bool AccountClient::check_email_exists(const std::string& email) {
    HttpResponse r = send("POST", "/api/check-email", Json{{"email", email}});
    if (r.status != 200) return false;
    Json j = Json::parse(r.body, nullptr, false);
    if (j.is_discarded()) throw InvalidAnswer("address check: the answer is not JSON");
    if (!j.is_object()) return false;
    auto it = j.find("exists");
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::vector<Json> AccountClient::get_employee_data(const std::string& corporate_email) {
    HttpResponse r = send("POST", "/api/get_employee_data", Json{{"corporate_email", corporate_email}});
    std::vector<Json> out;
    if (r.status != 200) return out;
    Json j = Json::parse(r.body, nullptr, false);
    if (!j.is_array()) throw InvalidAnswer("employee list: the answer is not a JSON list");
    for (auto& e : j) {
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

bool AccountClient::delete_employee(const std::string& email, const std::string& corporate_email) {
    Json body = Json::object();
    body["email"] = email;
    body["corporate_email"] = corporate_email;
    return send("POST", "/api/delete_employee", body).status == 200;
}

HttpResponse AccountClient::change_password_by_email(const std::string& email, const std::string& new_password) {
    Json body = Json::object();
    body["email"] = email;
    body["new_password"] = new_password;
    return send("POST", "/api/change_password_by_email", body);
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
    return send("PUT", "/api/update_profile", body);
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
    return send("GET", "/api/user_data/" + encode_path_segment(corporate_email), std::nullopt);
}

}  // namespace stavora
