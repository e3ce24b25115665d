// The COM port: the line programmed from the settings, every received byte
// moved into the 256-byte receive ring by the receive handler (run by the wait
// primitive when the device has bytes), strings sent with the flow checks,
// DTR dropped to hang up. Callers wait for bytes through the wait primitive
// (delays, ringWaitUntil); ringCount alone does not fetch them.
#pragma once

#include <cstdint>

#include "common/settings_record.h"
#include "platform/serial_device.h"

constexpr int ringSize = 256;

struct ReceiveRing {
    uint8_t buffer[ringSize] = {};
    uint16_t writeIndex = 0;  // slot of the next received byte
    uint16_t readIndex = 0;   // slot of the oldest unread byte
    uint16_t count = 0;       // 0 to 256
};

// The modem's line, comm's one record: the port as programmed and its device,
// the bytes received and not yet taken, and the modem's initialisation
// command. Written only by comm: the driver below, and modemBuildInitString
// (modem.cpp) for the command; everyone else reads it.
struct SerialPort {
    int8_t portIndex = 0;       // 0 for COM1 ... 3 for COM4; -1 when commPort has no number
    uint8_t parameterByte = 0;  // speed, parity, stop and data bits in one byte: the line's framing
    int32_t baudRate = 300;     // the speed programmed
    bool installed = false;
    char deviceError[96] = "";  // why the device did not open: "COM1: /dev/ttyS0: Permission denied"
    long lockHolder = 0;        // the process whose lock kept the device from opening, else 0
    ReceiveRing ring;
    char modemInitCommand[50] = "";  // composed from the settings; empty until then
};

extern SerialPort serialPort;

// Bits 7-5 speed, 4-3 parity, 2 stop bits, 1-0 word length (defaults: 5Ah).
uint8_t lineParameterByte(const SettingsRecord& s);
// The framing of the parameter byte at the given speed.
LineSettings lineSettingsFor(uint8_t parameterByte, int baudRate);

// Programs the port from the settings and (re)installs the driver.
void serialApplySettings();
// Opens the port's device and starts the receive handler; nothing when installed.
int serialInstall();
// Stops the receive handler and closes the device; nothing unless installed.
int serialRemove();

enum class LineSend {
    sent,
    notReady,  // the line did not take it ("Modem not ready"), or its device went and the operator gave up
};

// Sends the text when CTS and DSR are up, waiting a few seconds at most for
// the modem and the transmitter, and returns once the line has carried it.
LineSend serialSendString(const char* text);

uint16_t ringCount();
// The oldest byte; 0 on an empty ring, which it leaves unchanged.
uint8_t ringGet();
int ringFlush();
// Discards what the device holds that has not reached the ring.
int uartDrain();
// Waits until a byte is in the ring or the deadline (monotonic ms) passes.
bool ringWaitUntil(int64_t deadlineMs);
// Waits until more bytes are in the ring than now; false at the deadline.
bool ringWaitForMore(int64_t deadlineMs);
// The waiting byte at the offset from the oldest, left in the ring; 0 past the last.
uint8_t ringPeek(int offset);

// DTR down for one second, then up again.
void hangUp();
int carrierDetected();

// The receive handler: everything the device holds into the ring.
void serialReceiveInterrupt();

// Back to the state at process start: the device closed, the port, its ring
// and the modem's command as after start-up.
void resetSerialState();
