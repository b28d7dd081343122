#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stavora::server {

// Address ranges in CIDR form ("10.0.0.0/8", "fd00::/8", or one address), IPv4 and IPv6 alike;
// an IPv4 address written as IPv6 (::ffff:a.b.c.d) is the IPv4 address.
class AddressRanges {
  public:
    // Throws std::invalid_argument naming the entry that is not a range.
    static AddressRanges parse(const std::vector<std::string>& cidrs);
    bool empty() const { return ranges_.empty(); }
    bool contains(std::string_view address) const;

  private:
    struct Range {
        std::array<std::uint8_t, 16> net{};
        unsigned bits = 0;
    };
    std::vector<Range> ranges_;
};

// The address in its usual text (IPv4-in-IPv6 as IPv4), or nothing when it is not an address.
std::optional<std::string> canonical_address(std::string_view text);

// The client behind a request from `peer`. From a trusted proxy, it is the last address of
// X-Forwarded-For (every header line, in order) that is not itself in a trusted range: the
// addresses before it were written by the client and prove nothing. From anyone else the
// header is ignored.
std::string forwarded_client(const std::string& peer, const std::vector<std::string>& forwarded,
                             const AddressRanges& trusted);

}  // namespace stavora::server
