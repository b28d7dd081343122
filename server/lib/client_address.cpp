/*
 * Finds the client address behind a request that may have come through proxies, and matches
 * addresses against CIDR ranges. Texts become addresses through parse_address, which turns
 * IPv4-mapped IPv6 into IPv4, so both spellings compare equal. AddressRanges stores networks as 16
 * bytes, and forwarded_client uses them to walk the X-Forwarded-For entries from the nearest hop
 * outwards.
 */
#include "client_address.h"

#include <boost/asio/ip/address.hpp>
#include <charconv>
#include <stdexcept>

namespace stavora::server {

namespace {

namespace ip = boost::asio::ip;

std::optional<ip::address> parse_address(std::string_view text) {
    boost::system::error_code ec;
    // The overload with an error code reports bad text as a value; the input here may come from a
    // request header.
    auto a = ip::make_address(std::string(text), ec);
    if (ec) return std::nullopt;
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return ip::address(ip::make_address_v4(ip::v4_mapped, a.to_v6()));
    return a;
}

// Every address as 16 bytes: IPv4 in its IPv4-mapped IPv6 form.
std::array<std::uint8_t, 16> as_v6_bytes(const ip::address& a) {
    if (a.is_v6()) return a.to_v6().to_bytes();
    return ip::make_address_v6(ip::v4_mapped, a.to_v4()).to_bytes();
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// One X-Forwarded-For entry: an address, "[v6]" or "[v6]:port", or "v4:port".
std::optional<ip::address> forwarded_entry(std::string_view e) {
    e = trim(e);
    if (!e.empty() && e.front() == '[') {
        auto close = e.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // Takes what stands between the brackets: in "[::1]:80" the "]" is at 4, so three
        // characters from 1 give "::1".
        return parse_address(e.substr(1, close - 1));
    }
    // Exactly one colon means "v4:port", and the port is cut off. A bare IPv6 address has at least
    // two and is kept whole.
    auto colon = e.find(':');
    if (colon != std::string_view::npos && e.find(':', colon + 1) == std::string_view::npos)
        e = e.substr(0, colon);
    return parse_address(e);
}

}  // namespace

std::optional<std::string> canonical_address(std::string_view text) {
    auto a = parse_address(text);
    if (!a) return std::nullopt;
    return a->to_string();
}

AddressRanges AddressRanges::parse(const std::vector<std::string>& cidrs) {
    AddressRanges out;
    for (const std::string& c : cidrs) {
        std::string_view text = trim(c);
        auto slash = text.find('/');
        // Without a slash `slash` is npos and substr takes the whole text.
        auto a = parse_address(text.substr(0, slash));
        if (!a) throw std::invalid_argument("not an address range: " + c);
        // A missing length means the full width, so the range is that one address. For an
        // IPv4-mapped address the width is 32 as well, since parse_address has already made it
        // IPv4.
        unsigned max = a->is_v4() ? 32 : 128, bits = max;
        if (slash != std::string_view::npos) {
            auto len = text.substr(slash + 1);
            auto [p, ec] = std::from_chars(len.data(), len.data() + len.size(), bits);
            // The length must be digits to the end and fit the family: "/8x", "/" and "/33" on
            // IPv4 are refused.
            if (ec != std::errc() || p != len.data() + len.size() || len.empty() || bits > max)
                throw std::invalid_argument("not an address range: " + c);
        }
        Range r;
        r.net = as_v6_bytes(*a);
        r.bits = bits + (a->is_v4() ? 96 : 0);
        for (unsigned i = r.bits; i < 128; ++i) r.net[i / 8] &= ~(0x80u >> (i % 8));
        out.ranges_.push_back(r);
    }
    return out;
}

bool AddressRanges::contains(std::string_view address) const {
    auto a = parse_address(address);
    if (!a) return false;
    auto b = as_v6_bytes(*a);
    for (const Range& r : ranges_) {
        bool in = true;
        for (unsigned i = 0; i < r.bits && in; i += 8) {
            unsigned n = std::min(8u, r.bits - i);
            // Keeps the top n bits of the byte: n = 8 gives 0xff, and n = 4 gives 0xf0 for the
            // last, partial byte of a prefix.
            std::uint8_t mask = static_cast<std::uint8_t>(0xff00u >> n);
            in = (b[i / 8] & mask) == r.net[i / 8];
        }
        if (in) return true;
    }
    return false;
}

std::string forwarded_client(const std::string& peer, const std::vector<std::string>& forwarded,
                             const AddressRanges& trusted) {
    auto self = canonical_address(peer);
    // A peer that does not parse is returned as it came; `contains` is false for it, so its header
    // is not used.
    std::string client = self ? *self : peer;
    if (forwarded.empty() || !trusted.contains(client)) return client;
    // These views point into `forwarded`, which outlives them. Lines and their entries go into one
    // list in order, as if the header had been a single line.
    std::vector<std::string_view> entries;
    for (const std::string& line : forwarded) {
        std::string_view rest = line;
        for (;;) {
            auto comma = rest.find(',');
            entries.push_back(rest.substr(0, comma));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    // From the nearest hop outwards; an entry that is no address ends the trust.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        auto a = forwarded_entry(*it);
        if (!a) return client;
        client = a->to_string();
        if (!trusted.contains(client)) return client;
    }
    // Each entry was a trusted proxy, so the outermost one is the answer.
    return client;
}

}  // namespace stavora::server
