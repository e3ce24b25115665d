// A line that carries bytes both ways, for the protocols that page over it:
// the serial port's receive ring is one (serial_stream.h). Every wait goes
// through the wait primitive and ends at its deadline.
#pragma once

#include <cstdint>

class ByteStream {
public:
    virtual ~ByteStream() = default;

    // Sends the text and returns once the line has taken it; false when the
    // line would not take it.
    virtual bool send(const char* text) = 0;
    // The bytes received and not yet taken.
    virtual int waiting() = 0;
    // The waiting byte at the offset from the oldest, left waiting; 0 past the last.
    virtual uint8_t peek(int offset) = 0;
    // Takes the oldest waiting byte; 0 when none waits.
    virtual uint8_t take() = 0;
    // Waits until a byte waits or the deadline (monotonic ms) passes.
    virtual bool waitUntil(int64_t deadlineMs) = 0;
    // Waits until more bytes wait than now; false at the deadline.
    virtual bool waitForMore(int64_t deadlineMs) = 0;
    // Drops the bytes received and not taken.
    virtual void dropReceived() = 0;
    // Drops those and whatever the line holds that has not been received yet.
    virtual void dropUnread() = 0;

protected:
    ByteStream() = default;
    ByteStream(const ByteStream&) = default;
    ByteStream& operator=(const ByteStream&) = default;
};
