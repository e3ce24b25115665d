// The COM port as a byte stream: its sends with the modem's flow checks, its
// receive ring and the waits on it. It holds nothing of its own.
#pragma once

#include "comm/byte_stream.h"

class SerialStream final : public ByteStream {
public:
    bool send(const char* text) override;
    int waiting() override;
    uint8_t peek(int offset) override;
    uint8_t take() override;
    bool waitUntil(int64_t deadlineMs) override;
    bool waitForMore(int64_t deadlineMs) override;
    void dropReceived() override;
    void dropUnread() override;
};
