/*
 * Reads and writes numeric addresses, listen addresses and networks, and decides whether a peer is
 * in an allowed network. Addresses are a family plus bytes in network order, with IPv4 in the
 * first four, so one bit mask serves both families. parseNetwork clears the host bits once;
 * peerAllowed then masks the peer to the same length and compares the results. Host names are not
 * resolved: text that inet_pton does not take is refused.
 */
#include "gateway/network_access.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace {

int addressBits(const IpAddress& a) { return a.family == AF_INET ? 32 : 128; }

// An IPv4 address carried in IPv6 (::ffff:a.b.c.d) as the IPv4 address.
IpAddress unmapped(const IpAddress& a)
{
    // A socket that serves both families reports its IPv4 peers in this form, which would
    // otherwise not match an IPv4 network.
    static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (a.family != AF_INET6 || std::memcmp(a.bytes.data(), prefix, sizeof prefix) != 0) return a;
    IpAddress v4;
    v4.family = AF_INET;
    std::memcpy(v4.bytes.data(), a.bytes.data() + 12, 4);
    return v4;
}

IpAddress masked(IpAddress a, int prefixLength)
{
    for (int bit = prefixLength; bit < addressBits(a); ++bit)
        a.bytes[static_cast<size_t>(bit / 8)] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
    return a;
}

// The base must already be masked, or no peer could equal it. The family is compared first, so a
// length meant for one family is not applied to the other.
bool contains(const IpNetwork& network, const IpAddress& peer)
{
    return peer.family == network.base.family && masked(peer, network.prefixLength) == network.base;
}

// Decimal digits only, at most `most`; nothing otherwise.
std::optional<unsigned> decimal(const std::string& text, unsigned most)
{
    // Five digits are enough for a port and cannot overflow the sum. Leading zeros count towards
    // the five: "00080" is 80, "000080" is refused.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > most) return std::nullopt;
    return value;
}

}  // namespace

std::optional<IpAddress> parseIpAddress(const std::string& text)
{
    IpAddress a;
    if (::inet_pton(AF_INET, text.c_str(), a.bytes.data()) == 1)
        a.family = AF_INET;
    else if (::inet_pton(AF_INET6, text.c_str(), a.bytes.data()) == 1)
        a.family = AF_INET6;
    else
        return std::nullopt;
    return a;
}

std::string formatIpAddress(const IpAddress& address)
{
    // INET6_ADDRSTRLEN has room for the longest text of either family with its closing zero; "?"
    // is the answer for a family inet_ntop does not know.
    char text[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(address.family, address.bytes.data(), text, sizeof text)) return "?";
    return text;
}

std::optional<ListenAddress> parseListenAddress(const std::string& text, std::string& error)
{
    const bool bracketed = !text.empty() && text[0] == '[';
    std::string host = text;
    std::optional<std::string> port;
    if (bracketed) {
        const size_t close = text.find(']');
        const std::string rest = close == std::string::npos ? std::string() : text.substr(close + 1);
        if (close == std::string::npos || (!rest.empty() && rest[0] != ':')) {
            error = "\"" + text + "\": an IPv6 address in brackets, then \":PORT\" or nothing";
            return std::nullopt;
        }
        // For "[::1]:444" the bracket closes at 4, so the host is "::1", the rest ":444" and the
        // port "444". "[]" gives an empty host, which parseIpAddress refuses.
        host = text.substr(1, close - 1);
        if (!rest.empty()) port = rest.substr(1);
    } else if (const size_t colon = text.find(':'); colon != std::string::npos) {
        // Without brackets a second colon is ambiguous: the last group of "::1" could be part of
        // the address or a port.
        if (text.find(':', colon + 1) != std::string::npos) {
            error = "\"" + text + "\": an IPv6 address is written in brackets, as [::1]:444";
            return std::nullopt;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    const std::optional<IpAddress> address = parseIpAddress(host);
    if (!address || (bracketed && address->family != AF_INET6)) {
        error = "\"" + text + "\": \"" + host + "\" is not a numeric IPv4 or IPv6 address";
        return std::nullopt;
    }
    ListenAddress listen;
    listen.address = *address;
    // Without a port, listen.port keeps the default of its type. A colon with nothing after it is
    // not the same: the port is then an empty text, which decimal refuses.
    if (port) {
        const std::optional<unsigned> number = decimal(*port, 65535);
        if (!number || *number == 0) {
            error = "\"" + text + "\": the port is a number from 1 to 65535";
            return std::nullopt;
        }
        listen.port = static_cast<uint16_t>(*number);
    }
    return listen;
}

std::string formatListenAddress(const ListenAddress& listen)
{
    const std::string host = formatIpAddress(listen.address);
    return (listen.address.family == AF_INET6 ? "[" + host + "]" : host) + ":" + std::to_string(listen.port);
}

std::optional<IpNetwork> parseNetwork(const std::string& text, std::string& error)
{
    const size_t slash = text.find('/');
    const std::optional<IpAddress> address = parseIpAddress(text.substr(0, slash));
    if (!address) {
        error = "\"" + text + "\": \"" + text.substr(0, slash) + "\" is not a numeric IPv4 or IPv6 address";
        return std::nullopt;
    }
    IpNetwork network;
    // Without a "/" the network is this one address.
    network.prefixLength = addressBits(*address);
    if (slash != std::string::npos) {
        const std::optional<unsigned> length =
            decimal(text.substr(slash + 1), static_cast<unsigned>(addressBits(*address)));
        if (!length) {
            error = "\"" + text + "\": the length after \"/\" is 0 to " + std::to_string(addressBits(*address));
            return std::nullopt;
        }
        network.prefixLength = static_cast<int>(*length);
    }
    network.base = masked(*address, network.prefixLength);
    return network;
}

std::vector<IpNetwork> loopbackNetworks()
{
    std::string unused;
    // Both texts are constant and well formed, so the results can be dereferenced unchecked.
    return {*parseNetwork("127.0.0.0/8", unused), *parseNetwork("::1/128", unused)};
}

bool peerAllowed(const std::vector<IpNetwork>& allowed, const IpAddress& peer)
{
    // An empty list means this machine only, not everyone. The conditional yields a temporary
    // vector, which the reference keeps alive to the end of the function.
    const std::vector<IpNetwork>& networks = allowed.empty() ? loopbackNetworks() : allowed;
    const IpAddress address = unmapped(peer);
    // Both forms are tried: the unmapped one for IPv4 networks, the original for an IPv6 network
    // that covers mapped addresses, such as ::ffff:0:0/96.
    for (const IpNetwork& n : networks)
        if (contains(n, address) || contains(n, peer)) return true;
    return false;
}

// The length is checked before the cast, so a short address is not read past its end. The bytes
// are copied as they are, since sockets and inet_pton both use network order. Other families, such
// as local sockets, give nothing; peer must not be null.
std::optional<IpAddress> addressOfPeer(const sockaddr* peer, socklen_t length)
{
    IpAddress a;
    if (peer->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        a.family = AF_INET;
        std::memcpy(a.bytes.data(), &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr, 4);
        return a;
    }
    if (peer->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        a.family = AF_INET6;
        std::memcpy(a.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr, 16);
        return a;
    }
    return std::nullopt;
}
