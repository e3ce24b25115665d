// A TCP connection as a byte stream, so that the paging protocols speak over
// a socket as over the serial port: its sends with a deadline, a receive
// buffer of its own filled inside the waits, and the line trace (when one is
// running) of every byte both ways, with the connection's secret masked.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "comm/byte_stream.h"
#include "platform/secret.h"
#include "platform/tcp.h"

class SocketStream final : public ByteStream {
public:
    // A send waits at most this long for room in the socket.
    static constexpr int64_t sendWaitMs = 30000;
    // Bytes held and not yet taken; the rest waits in the socket.
    static constexpr size_t bufferSize = 4096;

    // hidden: what the trace shows as a mask wherever it was sent.
    explicit SocketStream(SocketFd socket, Secret hidden = {});

    bool send(const char* text) override;
    int waiting() override;
    uint8_t peek(int offset) override;
    uint8_t take() override;
    bool waitUntil(int64_t deadlineMs) override;
    bool waitForMore(int64_t deadlineMs) override;
    void dropReceived() override;
    void dropUnread() override;

    // The connection is over: the peer closed it, a send or a read failed, or
    // close was called. Bytes received before stay to be taken.
    bool closed() const { return !socket.valid() || peerClosed; }
    // Why it is over, as the operator reads it ("closed by the peer").
    const std::string& closeReason() const { return reason; }
    void close();

private:
    // Moves what the socket holds into the buffer without waiting.
    void receiveNow();
    void trace(bool written, const std::string& bytes);
    void lost(std::string why);

    SocketFd socket;
    Secret hidden;
    std::deque<uint8_t> received;
    bool peerClosed = false;
    std::string reason;
    int64_t openedMs;
};
