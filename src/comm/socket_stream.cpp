#include "comm/socket_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/line_trace.h"

SocketStream::SocketStream(SocketFd s, Secret h) : socket(std::move(s)), hidden(std::move(h)), openedMs(monotonicMs())
{}

void SocketStream::lost(std::string why)
{
    if (!peerClosed) reason = std::move(why);
    peerClosed = true;
}

void SocketStream::trace(bool written, const std::string& bytes)
{
    LineTrace* const lineTrace = activeLineTrace();
    if (!lineTrace || bytes.empty()) return;
    const std::string shown = maskSecret(bytes, hidden);
    lineTrace->record(monotonicMs() - openedMs, written ? LineDirection::written : LineDirection::read,
                      reinterpret_cast<const uint8_t*>(shown.data()), static_cast<int>(shown.size()));
}

bool SocketStream::send(const char* text)
{
    if (closed()) return false;
    const std::string bytes(text);
    trace(true, bytes);
    std::string error;
    if (tcpSendAll(socket.get(), bytes, monotonicMs() + sendWaitMs, error)) return true;
    lost("connection lost: " + error);
    return false;
}

void SocketStream::receiveNow()
{
    // Never more than the buffer holds: a peer that sends without end is
    // read only as fast as the protocol takes its bytes.
    char buffer[1024];
    while (!closed() && received.size() < bufferSize) {
        const int room = static_cast<int>(std::min(sizeof buffer, bufferSize - received.size()));
        const TcpReceived got = tcpReceive(socket.get(), buffer, room);
        if (got.count > 0) {
            trace(false, std::string(buffer, static_cast<size_t>(got.count)));
            received.insert(received.end(), buffer, buffer + got.count);
        }
        if (got.closed)
            lost(got.errorNumber ? std::string("connection lost: ") + std::strerror(got.errorNumber)
                                 : std::string("connection closed by the peer"));
        if (got.count == 0) return;
    }
}

int SocketStream::waiting()
{
    receiveNow();
    return static_cast<int>(received.size());
}

uint8_t SocketStream::peek(int offset)
{
    return offset >= 0 && static_cast<size_t>(offset) < received.size() ? received[static_cast<size_t>(offset)] : 0;
}

uint8_t SocketStream::take()
{
    if (received.empty()) receiveNow();
    if (received.empty()) return 0;
    const uint8_t byte = received.front();
    received.pop_front();
    return byte;
}

bool SocketStream::waitUntil(int64_t deadlineMs)
{
    for (;;) {
        receiveNow();
        if (!received.empty()) return true;
        if (closed() || !waitForDescriptor(socket.get(), false, deadlineMs)) return false;
    }
}

bool SocketStream::waitForMore(int64_t deadlineMs)
{
    receiveNow();
    const size_t before = received.size();
    if (before >= bufferSize) return false;
    while (!closed() && waitForDescriptor(socket.get(), false, deadlineMs)) {
        receiveNow();
        if (received.size() > before) return true;
        // A full buffer grows no more until bytes are taken.
        if (received.size() >= bufferSize) return false;
    }
    return false;
}

void SocketStream::dropReceived() { received.clear(); }

void SocketStream::dropUnread()
{
    receiveNow();
    received.clear();
}

void SocketStream::close()
{
    if (LineTrace* const lineTrace = activeLineTrace()) lineTrace->flush();
    socket.reset();
    if (reason.empty()) reason = "connection closed";
}
