// Where the gateway listens and who may connect: `--listen ADDR:PORT`
// (IPv4, or IPv6 in brackets: "[::1]:444") and `--allow CIDR` ("192.0.2.0/24",
// "2001:db8::/32", a single address), and the match of a peer's address
// against the allowed networks. Without --allow only loopback may connect.
// Addresses are numeric: the gateway asks no name service.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct IpAddress {
    int family = 0;                   // AF_INET or AF_INET6
    std::array<uint8_t, 16> bytes{};  // the first 4 for IPv4, in network order
    bool operator==(const IpAddress&) const = default;
};

// The port SNPP is known on.
constexpr uint16_t snppPort = 444;

struct ListenAddress {
    IpAddress address;
    uint16_t port = snppPort;
};

struct IpNetwork {
    IpAddress base;  // its host bits are 0
    int prefixLength = 0;
};

// A numeric address, IPv4 or IPv6 (no brackets), or nothing.
std::optional<IpAddress> parseIpAddress(const std::string& text);
std::string formatIpAddress(const IpAddress& address);

// "ADDR:PORT", "[IPV6]:PORT", or the address alone for port 444. Nothing,
// with the reason in `error`, for anything else.
std::optional<ListenAddress> parseListenAddress(const std::string& text, std::string& error);
std::string formatListenAddress(const ListenAddress& listen);

// "ADDR/LENGTH" or an address alone (the whole length). Host bits are
// cleared: "192.0.2.7/24" is 192.0.2.0/24.
std::optional<IpNetwork> parseNetwork(const std::string& text, std::string& error);

// The networks that may connect when none is given: 127.0.0.0/8 and ::1.
std::vector<IpNetwork> loopbackNetworks();

// True when a network holds the peer; an IPv4 peer seen on an IPv6 socket
// (::ffff:a.b.c.d) counts as the IPv4 address. An empty list means loopback.
bool peerAllowed(const std::vector<IpNetwork>& allowed, const IpAddress& peer);

// The address of a peer as accept(2) or getpeername(2) gives it.
std::optional<IpAddress> addressOfPeer(const sockaddr* peer, socklen_t length);
