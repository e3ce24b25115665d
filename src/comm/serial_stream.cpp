#include "comm/serial_stream.h"

#include "comm/serial_port.h"

bool SerialStream::send(const char* text) { return serialSendString(text) == LineSend::sent; }

int SerialStream::waiting() { return ringCount(); }

uint8_t SerialStream::peek(int offset) { return ringPeek(offset); }

uint8_t SerialStream::take() { return ringGet(); }

bool SerialStream::waitUntil(int64_t deadlineMs) { return ringWaitUntil(deadlineMs); }

bool SerialStream::waitForMore(int64_t deadlineMs) { return ringWaitForMore(deadlineMs); }

void SerialStream::dropReceived() { ringFlush(); }

void SerialStream::dropUnread()
{
    ringFlush();
    uartDrain();
}
