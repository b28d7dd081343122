// Who the client is behind a balancer: trusted ranges and X-Forwarded-For.
#include "lib/client_address.h"

#include <gtest/gtest.h>

using namespace stavora::server;

TEST(ClientAddress, RangesMatchIPv4AndIPv6) {
    auto r = AddressRanges::parse({"10.1.0.0/16", "192.168.7.9", "fd00:ab::/32", "::1"});
    struct Case {
        const char* address;
        bool in;
    };
    for (const Case& c :
         {Case{"10.1.255.3", true}, Case{"10.2.0.1", false}, Case{"192.168.7.9", true},
          Case{"192.168.7.10", false}, Case{"::ffff:10.1.2.3", true}, Case{"fd00:ab:1::5", true},
          Case{"fd00:ac::5", false}, Case{"::1", true}, Case{"::2", false},
          Case{"not an address", false}})
        EXPECT_EQ(r.contains(c.address), c.in) << c.address;
    // Host bits in the range are ignored; /0 is everything of its family.
    auto all = AddressRanges::parse({"10.9.9.9/8", "0.0.0.0/0"});
    EXPECT_TRUE(all.contains("10.200.0.1"));
    EXPECT_TRUE(all.contains("8.8.8.8"));
    EXPECT_FALSE(all.contains("2001:db8::1"));
    EXPECT_THROW(AddressRanges::parse({"10.0.0.0/8x"}), std::invalid_argument);
}

// The last address not in a trusted range, from trusted peers only; what a client writes
// itself at the front of the header proves nothing.
TEST(ClientAddress, ForwardedClientComesOnlyFromTrustedPeers) {
    auto trusted = AddressRanges::parse({"127.0.0.1", "10.0.0.0/8", "fd00::/8"});
    struct Case {
        const char* peer;
        std::vector<std::string> header;
        const char* client;
    };
    for (const Case& c : {
             Case{"127.0.0.1", {"203.0.113.5"}, "203.0.113.5"},
             Case{"127.0.0.1", {"1.1.1.1, 203.0.113.5"}, "203.0.113.5"},
             Case{"127.0.0.1", {"1.1.1.1", "203.0.113.5, 10.0.0.4"}, "203.0.113.5"},
             Case{"127.0.0.1", {" 2001:db8::7 "}, "2001:db8::7"},
             Case{"127.0.0.1", {"[2001:db8::7]:443"}, "2001:db8::7"},
             Case{"127.0.0.1", {"203.0.113.5:5555"}, "203.0.113.5"},
             Case{"127.0.0.1", {"::ffff:198.51.100.1"}, "198.51.100.1"},
             Case{"::ffff:127.0.0.1", {"198.51.100.1"}, "198.51.100.1"},
             Case{"fd00::2", {"198.51.100.1"}, "198.51.100.1"},
             // Only trusted hops: the farthest of them.
             Case{"127.0.0.1", {"10.0.0.9, 10.0.0.4"}, "10.0.0.9"},
             // Garbage where the proxy's entry should be: the proxy itself.
             Case{"127.0.0.1", {"1.1.1.1, junk"}, "127.0.0.1"},
             Case{"127.0.0.1", {}, "127.0.0.1"},
             // Untrusted peers: the header is ignored.
             Case{"198.51.100.9", {"127.0.0.1"}, "198.51.100.9"},
             Case{"10.0.0.1", {"5.5.5.5"}, "5.5.5.5"},
             Case{"11.0.0.1", {"5.5.5.5"}, "11.0.0.1"},
         })
        EXPECT_EQ(forwarded_client(c.peer, c.header, trusted), c.client)
            << c.peer << " " << (c.header.empty() ? "" : c.header.back());
    EXPECT_EQ(forwarded_client("127.0.0.1", {"203.0.113.5"}, AddressRanges{}), "127.0.0.1");
}
