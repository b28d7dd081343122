#pragma once
#include <optional>
#include <string>

#include "core/account/user_record.h"
#include "core/platform/http_client.h"

namespace stavora {

// How the account client reads the bodies of answers, and how pages read the members of a
// record. None of them throws.

// The body as JSON, or nothing when it is not JSON or nests deeper than the client reads.
std::optional<Json> parse_answer(const std::string& body);

// The answer's `error` member as text, or "Unknown error" when it has none or is not JSON.
std::string error_member(const HttpResponse& response);

// The answer's `message` member as text, or nothing.
std::optional<std::string> message_member(const HttpResponse& response);

struct SeatCounts {
    long long employees_number = 0;
    long long existing_employees = 0;
    long long available() const { return employees_number - existing_employees; }
};
// The two counts of a seat-count answer, each 0 when absent or not a number;
// nothing when the body is not a JSON object.
std::optional<SeatCounts> parse_seat_counts(const std::string& body);

// A record member as the pages show it: text as it is, a number as its digits,
// null or absent as "".
std::string text_member(const Json& record, const char* name);

}  // namespace stavora
