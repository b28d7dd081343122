#pragma once
#include <string>
#include <string_view>

namespace stavora::server {

// Outside text as it may stand in one log line: controls, backslashes and bytes that are
// not printable ASCII become \xNN, so a quoted value can neither break the line nor
// pass for another.
std::string log_escape(std::string_view text);

}  // namespace stavora::server
