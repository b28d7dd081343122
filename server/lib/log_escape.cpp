/*
 * Copies printable ASCII as it is and turns each other byte, and the backslash, into \x and two
 * lowercase hex digits: a newline becomes \x0a.
 */
#include "log_escape.h"

namespace stavora::server {

std::string log_escape(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace stavora::server
