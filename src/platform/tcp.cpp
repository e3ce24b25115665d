#include "platform/tcp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "platform/backend.h"
#include "platform/wait.h"

namespace {

// "host:port", with an IPv6 host in brackets, for error texts.
std::string endpointText(const std::string& host, uint16_t port)
{
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// The addresses of host:port, or the error text.
AddressList resolve(const std::string& host, uint16_t port, int flags, TcpResult& result)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | flags;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        result.errorNumber = rc == EAI_SYSTEM ? errno : 0;
        result.error = endpointText(host, port) + ": " + (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc));
        return AddressList(nullptr, freeaddrinfo);
    }
    return AddressList(list, freeaddrinfo);
}

void fail(TcpResult& result, const std::string& host, uint16_t port, int error)
{
    result.socket.reset();
    result.errorNumber = error;
    result.error = endpointText(host, port) + ": " + std::strerror(error);
}

// One address: 0 when connected, else the errno that ended the try.
int connectTo(const addrinfo& address, int64_t deadlineMs, SocketFd& socket)
{
    socket.reset(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol));
    if (!socket.valid()) return errno;
    if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    if (!waitForDescriptor(socket.get(), true, deadlineMs)) return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

class SystemNetwork : public Network {
public:
    TcpResult connect(const std::string& host, uint16_t port, int64_t deadlineMs) override
    {
        TcpResult result;
        const AddressList list = resolve(host, port, 0, result);
        if (!list) return result;
        int error = ECONNREFUSED;
        for (const addrinfo* address = list.get(); address; address = address->ai_next) {
            error = connectTo(*address, deadlineMs, result.socket);
            if (error == 0) return result;
            if (error == ETIMEDOUT) break;  // the bound is spent
        }
        fail(result, host, port, error);
        return result;
    }
};

// The network in use: the system's, or one put in its place.
struct Networks {
    SystemNetwork system;
    Network* current = &system;
};

Networks networks;

std::string addressText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(v4.sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port));
    }
    return "local";
}

}  // namespace

void SocketFd::reset(int fd)
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool splitHostPort(std::string_view text, std::string& host, uint16_t& port)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view hostPart = text.substr(0, colon);
    if (hostPart.find(':') != std::string_view::npos) {
        if (hostPart.size() < 2 || hostPart.front() != '[' || hostPart.back() != ']') return false;
        hostPart = hostPart.substr(1, hostPart.size() - 2);
    }
    const std::string_view portPart = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(portPart.data(), portPart.data() + portPart.size(), value);
    if (portPart.empty() || ec != std::errc{} || end != portPart.data() + portPart.size() || value > 65535)
        return false;
    host = std::string(hostPart);
    port = static_cast<uint16_t>(value);
    return true;
}

Network& network() { return *networks.current; }

void setNetwork(Network* replacement) { networks.current = replacement ? replacement : &networks.system; }

bool waitForDescriptor(int fd, bool forWrite, int64_t deadlineMs)
{
    // Looked at once even when the deadline has passed.
    do {
        DescriptorWatch watch{fd, !forWrite, forWrite};
        waitForEvent(deadlineMs, WaitPurpose::Delay, {&watch, 1});
        if (watch.readable || watch.writable) return true;
    } while (backend().monotonicMs() < deadlineMs);
    return false;
}

int tcpSend(int fd, std::string_view bytes)
{
    for (;;) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

bool tcpSendAll(int fd, std::string_view bytes, int64_t deadlineMs, std::string& error)
{
    while (!bytes.empty()) {
        const int n = tcpSend(fd, bytes);
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
        if (!bytes.empty() && n == 0 && !waitForDescriptor(fd, true, deadlineMs)) {
            error = "no room to send before the time ran out";
            return false;
        }
    }
    return true;
}

TcpReceived tcpReceive(int fd, char* buffer, int capacity)
{
    TcpReceived received;
    if (capacity <= 0) return received;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, static_cast<size_t>(capacity), 0);
        if (n > 0) {
            received.count = static_cast<int>(n);
        } else if (n == 0) {
            received.closed = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            received.closed = true;
            received.errorNumber = errno;
        }
        return received;
    }
}

TcpResult tcpListen(const std::string& host, uint16_t port)
{
    TcpResult result;
    const AddressList list = resolve(host, port, AI_PASSIVE, result);
    if (!list) return result;
    int error = EADDRNOTAVAIL;
    for (const addrinfo* address = list.get(); address; address = address->ai_next) {
        SocketFd socket(
            ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol));
        if (!socket.valid()) {
            error = errno;
            continue;
        }
        const int on = 1;
        ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(socket.get(), address->ai_addr, address->ai_addrlen) != 0 ||
            ::listen(socket.get(), SOMAXCONN) != 0) {
            error = errno;
            continue;
        }
        result.socket = std::move(socket);
        return result;
    }
    fail(result, host, port, error);
    return result;
}

SocketFd tcpAccept(int listenFd)
{
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return SocketFd(fd);
    }
}

uint16_t tcpLocalPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

std::string tcpPeerName(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
    return addressText(address);
}
