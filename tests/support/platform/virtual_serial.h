// The headless machine's serial peer: a scripted modem living in virtual time.
// It sees every chunk the program writes and answers with bytes at chosen
// virtual times; a wait of the program jumps straight to its next answer.
//
//   modem.on("ATZ\r", "\r\nOK\r\n", 50);      // answer a command 50 ms later
//   modem.sayAfter(2000, "\r\nRING\r\n");       // speak unasked
//   modem.onWrite = [&](const std::string& chunk) { ... modem.sayAfter(...); };
//   EXPECT_EQ(modem.received(), "ATZ\r");
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/serial_device.h"

// One per machine: it holds the machine's serial events for its lifetime.
class VirtualSerialDevice : public SerialDevice {
public:
    explicit VirtualSerialDevice(HeadlessBackend& machine);
    ~VirtualSerialDevice() override;
    VirtualSerialDevice(const VirtualSerialDevice&) = delete;
    VirtualSerialDevice& operator=(const VirtualSerialDevice&) = delete;

    // Whenever the bytes written since the last answer contain `written`, the
    // reply arrives afterMs later. Rules stay; the first that matches answers.
    void on(const std::string& written, const std::string& reply, int64_t afterMs = 0);
    void sayAfter(int64_t delayMs, const std::string& bytes);
    void sayAt(int64_t atMs, const std::string& bytes);
    // Forgets the rules, the bytes not yet read and what was received.
    void clearScript();
    // Sees each chunk the program writes, after the rules and the echo.
    std::function<void(const std::string& chunk)> onWrite;
    // Sees DTR change.
    std::function<void(bool on)> onDtr;

    // Everything the program wrote since the start (or clearReceived).
    const std::string& received() const { return writtenBytes; }
    void clearReceived() { writtenBytes.clear(); }
    // Bytes sent to the program that it has not read yet.
    int unread() const;

    bool echo = false;         // every written byte comes straight back
    bool acceptWrites = true;  // false: the transmitter never empties
    int64_t msPerByte = 0;     // the line carries each written byte in this long
    ModemLines lines{true, true, false};
    std::string openFailure;  // open fails with this reason when set
    // The device goes away: the next `count` reads and writes fail with
    // errno `error` (EIO for an unplugged USB modem), then it works again.
    void failNext(int count, int error)
    {
        failuresLeft = count;
        failureErrno = error;
    }
    bool dtr = false;
    int dtrDrops = 0;
    int opens = 0;
    std::string openedPath;
    LineSettings line;
    bool configured = false;

    int open(const std::string& path) override;
    bool isOpen() const override { return opened; }
    int configure(const LineSettings& settings) override;
    int write(const uint8_t* bytes, int count) override;
    int read(uint8_t* bytes, int capacity) override;
    // Empty once the line has carried the last byte written.
    bool transmitterEmpty() override { return opened && acceptWrites && machine.nowMs >= lineFreeAtMs; }
    ModemLines modemLines() override { return opened ? lines : ModemLines{}; }
    void setDtr(bool on) override;
    void close() override;
    int fd() const override { return -1; }
    const std::string& error() const override { return errorText; }

private:
    struct Rule {
        std::string written;
        std::string reply;
        int64_t afterMs;
    };
    struct Timed {
        int64_t atMs;
        std::string bytes;
    };
    void matchRules();
    void moveArrived(int64_t now);

    HeadlessBackend& machine;
    std::vector<Rule> rules;
    std::deque<Timed> scheduled;  // in time order
    std::string arrived;          // due bytes waiting to be read
    std::string sinceAnswer;      // written bytes the rules have not used
    std::string writtenBytes;
    std::string errorText;
    bool opened = false;
    int64_t lineFreeAtMs = 0;
    int failuresLeft = 0;
    int failureErrno = 0;
    bool failOnce();
};
