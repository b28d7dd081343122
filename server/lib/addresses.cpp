/*
 * Checks the form of an e-mail address and derives the key by which addresses are compared.
 * normalise_address trims the text, decodes it into code points to look for unseen characters, and
 * then examines the bytes around the "@". The text it returns keeps its spelling; folding of case
 * is left to address_key, which checks nothing.
 */
#include "addresses.h"

#include <algorithm>
#include <vector>

namespace stavora::server {
namespace {

bool blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Shortens the view without copying, so the result points into the caller's text. Other blanks,
// such as a line break, stay and are refused later by `unseen`.
std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Decodes UTF-8 strictly; false on a broken, overlong or surrogate sequence.
bool decode(std::string_view s, std::vector<char32_t>& out) {
    // The smallest code point that needs n continuation bytes, indexed by n; a smaller result
    // means an overlong form.
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        // The lead byte's high bits tell how many continuation bytes follow; -1 stands for a byte
        // that cannot start a sequence.
        const int n = c < 0x80         ? 0
                      : (c >> 5) == 6  ? 1
                      : (c >> 4) == 14 ? 2
                      : (c >> 3) == 30 ? 3
                                       : -1;
        // The last byte of the sequence must lie inside the text: a lead at i = 2 of 3 bytes that
        // calls for one more gives 2 + 1 >= 3 and fails.
        if (n < 0 || i + n >= s.size() + (n == 0 ? 1 : 0) || (n > 0 && i + n > s.size() - 1))
            return false;
        // Keeps the payload bits of the lead byte; each continuation byte adds six. C3 A9 gives 3,
        // then 3 * 64 + 41 = 233, which is U+00E9.
        char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= n; ++k) {
            const unsigned char d = s[i + k];
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out.push_back(cp);
        i += n + 1;
    }
    return true;
}

// Controls, blanks of every kind, and characters that show nothing (joiners, marks of
// direction, variation selectors, tags): each lets two addresses look alike.
bool unseen(char32_t c) {
    // Both ends of a range belong to it.
    static const std::pair<char32_t, char32_t> ranges[] = {
        {0x0000, 0x0020},   {0x007F, 0x00A0},   {0x00AD, 0x00AD}, {0x034F, 0x034F},
        {0x061C, 0x061C},   {0x115F, 0x1160},   {0x1680, 0x1680}, {0x17B4, 0x17B5},
        {0x180B, 0x180F},   {0x2000, 0x200F},   {0x2028, 0x202F}, {0x205F, 0x206F},
        {0x2800, 0x2800},   {0x3000, 0x3000},   {0x3164, 0x3164}, {0xFE00, 0xFE0F},
        {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [c](const auto& r) { return c >= r.first && c <= r.second; });
}

}  // namespace

std::optional<std::string> normalise_address(std::string_view text) {
    std::string_view s = trim(text);
    std::vector<char32_t> cps;
    if (s.empty() || !decode(s, cps)) return std::nullopt;
    if (std::any_of(cps.begin(), cps.end(), unseen)) return std::nullopt;
    // Searching bytes is enough here: in valid UTF-8 the byte of "@" does not occur inside a
    // longer sequence.
    const auto at = s.find('@');
    if (at == std::string_view::npos || s.find('@', at + 1) != std::string_view::npos)
        return std::nullopt;
    std::string_view local = s.substr(0, at), domain = s.substr(at + 1);
    if (local.empty() || domain.empty()) return std::nullopt;
    // Empty labels are refused, as in ".x", "x." and "a..b"; a domain without a dot passes.
    if (domain.front() == '.' || domain.back() == '.' ||
        domain.find("..") != std::string_view::npos)
        return std::nullopt;
    return std::string(s);
}

std::string address_key(std::string_view address) {
    std::string k(trim(address));
    // Letters outside ASCII are left as they are, so addresses that differ in the case of such a
    // letter have different keys.
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

}  // namespace stavora::server
