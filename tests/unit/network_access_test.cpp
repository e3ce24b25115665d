// The gateway's --listen and --allow texts, and which peers the allowed
// networks let in.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "gateway/network_access.h"

// Checks how the gateway reads listen addresses and allowed networks, and how it decides whether a
// peer may connect. The parsers return an empty optional for a refused text and put the reason in
// the error string. Parsed networks go into a list, which peerAllowed compares with the peer's
// address; the last test takes such addresses from socket structures instead of text. Most checks
// are table rows, each traced by its name or text.
TEST(NetworkAccess, ListenAddressesAreNumericWithAPort)
{
    // A row with a null listen is a refusal and must give an error part, since that is searched
    // for in the reason. Accepted rows leave the error null, and it is not read.
    const struct {
        const char* name;
        const char* text;
        const char* listen;  // as formatted back; nullptr: refused
        const char* error;   // a part of the reason
    } cases[] = {
        {"IPv4 and port", "127.0.0.1:444", "127.0.0.1:444", nullptr},
        {"another IPv4 address and port", "192.0.2.10:1444", "192.0.2.10:1444", nullptr},
        {"IPv6 in brackets", "[::1]:444", "[::1]:444", nullptr},
        {"IPv6 with the highest port", "[2001:db8::5]:65535", "[2001:db8::5]:65535", nullptr},
        {"an address alone takes 444", "192.0.2.7", "192.0.2.7:444", nullptr},
        {"IPv6 in brackets alone", "[2001:db8::1]", "[2001:db8::1]:444", nullptr},
        {"IPv6 without brackets", "::1:444", nullptr, "in brackets"},
        {"IPv4 in brackets", "[127.0.0.1]:444", nullptr, "not a numeric"},
        {"a host name", "localhost:444", nullptr, "not a numeric"},
        {"port 0", "127.0.0.1:0", nullptr, "1 to 65535"},
        {"port past 65535", "127.0.0.1:65536", nullptr, "1 to 65535"},
        {"an empty port", "127.0.0.1:", nullptr, "1 to 65535"},
        {"a port with a letter", "127.0.0.1:44a", nullptr, "1 to 65535"},
        {"a negative port", "127.0.0.1:-1", nullptr, "1 to 65535"},
        {"a bracket not closed", "[::1:444", nullptr, "brackets"},
        {"text after the bracket", "[::1]444", nullptr, "brackets"},
        {"nothing", "", nullptr, "not a numeric"},
        {"an address out of range", "256.0.0.1:444", nullptr, "not a numeric"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::optional<ListenAddress> listen = parseListenAddress(c.text, error);
        if (!c.listen) {
            EXPECT_FALSE(listen);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        // Stops the test before an empty optional is dereferenced; the rows after it are then not
        // run.
        ASSERT_TRUE(listen) << error;
        EXPECT_EQ(formatListenAddress(*listen), c.listen);
    }
}

TEST(NetworkAccess, AllowedNetworksLetInTheirPeersOnly)
{
    const struct {
        const char* name;
        std::vector<const char*> allowed;
        const char* peer;
        bool in;
    } cases[] = {
        {"loopback by default", {}, "127.0.0.1", true},
        {"all of 127/8 by default", {}, "127.200.3.4", true},
        {"IPv6 loopback by default", {}, "::1", true},
        {"IPv4 loopback on an IPv6 socket by default", {}, "::ffff:127.0.0.1", true},
        {"another address by default", {}, "192.0.2.1", false},
        {"another IPv6 address by default", {}, "::2", false},
        {"inside a /24", {"198.51.100.0/24"}, "198.51.100.254", true},
        {"just outside a /24", {"198.51.100.0/24"}, "198.51.101.0", false},
        {"a network given with host bits", {"198.51.100.3/24"}, "198.51.100.99", true},
        {"loopback is not added to a list", {"198.51.100.0/24"}, "127.0.0.1", false},
        {"the second network of the list", {"198.51.100.0/24", "192.0.2.0/24"}, "192.0.2.99", true},
        {"one address", {"192.0.2.7"}, "192.0.2.7", true},
        {"its neighbour", {"192.0.2.7"}, "192.0.2.8", false},
        {"a /25 at its edge", {"192.0.2.128/25"}, "192.0.2.127", false},
        {"an IPv4 peer on an IPv6 socket", {"192.0.2.0/24"}, "::ffff:192.0.2.5", true},
        {"an IPv6 network", {"2001:db8::/32"}, "2001:db8:ffff::1", true},
        {"outside an IPv6 network", {"2001:db8::/32"}, "2001:db9::1", false},
        {"an IPv6 /0 holds no IPv4 peer", {"::/0"}, "192.0.2.1", false},
        {"a /24 holds its last address", {"198.51.100.0/24"}, "198.51.100.255", true},
        {"a /127 at a bit inside a byte", {"2001:db8::2/127"}, "2001:db8::3", true},
        {"a /127 outside", {"2001:db8::2/127"}, "2001:db8::4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty for rows without networks, which is how the default reaches peerAllowed.
        std::vector<IpNetwork> networks;
        for (const char* text : c.allowed) {
            std::string error;
            const std::optional<IpNetwork> n = parseNetwork(text, error);
            ASSERT_TRUE(n) << error;
            networks.push_back(*n);
        }
        const std::optional<IpAddress> peer = parseIpAddress(c.peer);
        ASSERT_TRUE(peer);
        EXPECT_EQ(peerAllowed(networks, *peer), c.in);
    }
}

TEST(NetworkAccess, AllowTextsThatAreNoNetworkAreRefused)
{
    // Prefix lengths end at 32 for IPv4 and 128 for IPv6, so 33 and 129 are one too many. A slash
    // needs a number after it, an IPv4 address needs all four parts, and the brackets of a listen
    // address are not accepted here.
    for (const char* text : {"192.0.2.0/33", "::/129", "192.0.2.0/", "192.0.2.0/x", "192.0.2.0/-1", "example.net/24",
                             "", "192.0.2/24", "[::1]/128"}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(parseNetwork(text, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(NetworkAccess, APeersSocketAddressIsRead)
{
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(0x7F000001);
    const std::optional<IpAddress> a = addressOfPeer(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    ASSERT_TRUE(a);
    EXPECT_EQ(formatIpAddress(*a), "127.0.0.1");
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    const std::optional<IpAddress> b = addressOfPeer(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
    ASSERT_TRUE(b);
    EXPECT_EQ(formatIpAddress(*b), "::1");
    // The family says IPv6 but the length is that of the shorter IPv4 structure, so the address
    // must be refused.
    EXPECT_FALSE(addressOfPeer(reinterpret_cast<const sockaddr*>(&v6), sizeof v4));
}
