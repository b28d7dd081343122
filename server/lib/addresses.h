#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace stavora::server {

// The address as it is kept: blanks around it dropped. Nothing when what is left is not
// local@domain, or holds a control, blank or invisible character, or is not UTF-8.
std::optional<std::string> normalise_address(std::string_view text);

// What addresses are compared by: the trimmed address with ASCII letters in lower case.
std::string address_key(std::string_view address);

}  // namespace stavora::server
