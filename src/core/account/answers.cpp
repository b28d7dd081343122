/*
 * Turns answer bodies and record members into plain values without throwing. The readers of whole
 * answers go through parse_answer first and fall back to a default or nothing when it yields no
 * object; text_member takes JSON that is already parsed.
 */
#include "core/account/answers.h"

#include <cmath>

#include "core/platform/local_file.h"

namespace stavora {

namespace {

std::string as_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    // Invalid UTF-8 is replaced, since a strict dump would throw on it. The number 12 becomes
    // "12", true becomes "true".
    return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

long long as_count(const Json& obj, const char* name) {
    auto it = obj.find(name);
    if (it == obj.end()) return 0;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) {
        double d = it->get<double>();
        // Drops the fraction: 12.9 counts as 12.
        return std::isfinite(d) ? static_cast<long long>(d) : 0;
    }
    return 0;
}

}  // namespace

std::optional<Json> parse_answer(const std::string& body) {
    if (!json_depth_within(body)) return std::nullopt;
    // With exceptions off, a syntax error comes back as a discarded value.
    Json j = Json::parse(body, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

std::string error_member(const HttpResponse& response) {
    auto j = parse_answer(response.body);
    if (!j || !j->is_object()) return "Unknown error";
    auto it = j->find("error");
    // A null counts as missing here, because as_text would turn it into an empty message.
    if (it == j->end() || it->is_null()) return "Unknown error";
    return as_text(*it);
}

std::optional<std::string> message_member(const HttpResponse& response) {
    auto j = parse_answer(response.body);
    if (!j || !j->is_object()) return std::nullopt;
    auto it = j->find("message");
    if (it == j->end() || it->is_null()) return std::nullopt;
    return as_text(*it);
}

std::optional<SeatCounts> parse_seat_counts(const std::string& body) {
    auto j = parse_answer(body);
    if (!j || !j->is_object()) return std::nullopt;
    return SeatCounts{as_count(*j, "employees_number"), as_count(*j, "existing_employees")};
}

std::string text_member(const Json& record, const char* name) {
    if (!record.is_object()) return "";
    auto it = record.find(name);
    return it == record.end() ? "" : as_text(*it);
}

}  // namespace stavora
