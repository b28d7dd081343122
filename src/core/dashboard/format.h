#pragma once
#include <string>

#include "core/account/user_record.h"

namespace stavora {

// The Hours Monitored text of a number of seconds (absent, null or not a number: "0s").
// Whole units are taken by rounding down: 59.9 -> "59s", 5430 -> "1h 30min", 90000 -> "1d 1h".
std::string format_elapsed_time(const Json& seconds);

// Where and how the Last Session tile shows a last_signed_in text.
struct LastSignedInPlacement {
    std::string text;        // what the tile shows
    double x = 588;          // left edge; the top stays at 315
    bool shortened = false;  // a value with days loses its minutes, in the record too
    bool hours = false;      // an hours value (without days), which prints "o"
};

// Days drop their minutes ("2d 3h 5m ago" -> "2d 3h ago") and stand at 575; hours stand
// unchanged at 575; anything else (minutes, "0m") at 588. The tests are on the lower-cased text.
LastSignedInPlacement place_last_signed_in(const std::string& value);

}  // namespace stavora
