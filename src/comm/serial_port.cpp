#include "comm/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/delay.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "screen/clock.h"
#include "screen/error_prompts.h"
#include "screen/screen.h"

SerialPort serialPort;

namespace {

// How long serialSendString waits for the modem and the transmitter to take
// the next bytes before it gives up.
constexpr int64_t sendWaitMs = 3000;
// Poll interval while the line status is not ready (line changes wake no wait).
constexpr int64_t linePollMs = 10;
// The longest a character takes on the line: 11 bits at 110 bits per second.
constexpr int64_t slowestCharacterMs = 100;

uint8_t speedBits(int baudRate)
{
    switch (baudRate) {
    case 150: return 1;
    case 300: return 2;
    case 600: return 3;
    case 1200: return 4;
    case 2400: return 5;
    case 4800: return 6;
    case 9600: return 7;
    default: return 0;  // 110 and everything else: code 0 is 110
    }
}

uint8_t parityBits(const char* parity)
{
    if (sameTextIgnoringCase(parity, "EVEN")) return 3;
    if (sameTextIgnoringCase(parity, "ODD")) return 1;
    return 0;
}

// COM1 to COM4; a port without a number of its own uses COM1's device.
int portNumber(int8_t portIndex) { return portIndex >= 0 && portIndex <= 3 ? portIndex + 1 : 1; }

void ringPut(uint8_t byte)
{
    ReceiveRing& ring = serialPort.ring;
    ring.buffer[ring.writeIndex] = byte;
    ++ring.count;
    ring.writeIndex = static_cast<uint16_t>((ring.writeIndex + 1) % ringSize);
    if (ring.count == ringSize + 1) ring.count = ringSize;
}

// Points the wait primitive at the device while the driver is installed and
// the device open; the descriptor changes when a pseudo-terminal is reopened.
void watchDevice()
{
    SerialDevice& device = serialDevice();
    const bool watching = serialPort.installed && device.isOpen();
    interruptHooks.serialReceive = watching ? serialReceiveInterrupt : nullptr;
    interruptHooks.serialFd = watching ? device.fd() : -1;
}

void stopWatching()
{
    interruptHooks.serialReceive = nullptr;
    interruptHooks.serialFd = -1;
}

bool modemReadyForBytes()
{
    const ModemLines lines = serialDevice().modemLines();
    return lines.cts && lines.dsr;
}

// Waits until the line has carried every byte written, as the UART's
// transmitter-empty bit tells; false when it has not within the time the
// slowest line would take for them.
bool awaitTransmitterEmpty(int length)
{
    const int64_t deadline = monotonicMs() + sendWaitMs + length * slowestCharacterMs;
    while (!serialDevice().transmitterEmpty()) {
        if (monotonicMs() >= deadline) return false;
        delayMilliseconds(linePollMs);
    }
    return true;
}

void openPortDevice()
{
    SerialDevice& device = serialDevice();
    serialPort.deviceError[0] = '\0';
    const int number = portNumber(serialPort.portIndex);
    const LineSettings line = lineSettingsFor(serialPort.parameterByte, serialPort.baudRate);
    const bool opened = device.open(serialDevicePath(number)) == 1;
    serialPort.lockHolder = device.lockHolder();
    if (opened && device.configure(line) == 1) return;
    if (serialPort.lockHolder != 0)
        std::snprintf(serialPort.deviceError, sizeof serialPort.deviceError, "%s", device.error().c_str());
    else
        std::snprintf(serialPort.deviceError, sizeof serialPort.deviceError, "COM%d: %s", number,
                      device.error().c_str());
    device.close();
}

void putLineBack() { serialRemove(); }

// The device has gone (a USB modem unplugged): the operator puts it right and
// strikes a key, and the port is opened again, or gives up with Esc, and the
// driver is removed, which drops the line as far as the device allows. True
// when the device is open again.
bool recoverDevice(DeviceOperation operation)
{
    for (;;) {
        const int answer = deviceErrorPrompt(modemPrefix, operation);
        serialRemove();
        if (answer == deviceAbort) return false;
        serialInstall();
        if (serialDevice().isOpen()) return true;
    }
}

}  // namespace

uint8_t lineParameterByte(const SettingsRecord& s)
{
    return static_cast<uint8_t>(speedBits(s.baudRate) << 5 | parityBits(s.parity) << 3 | ((s.stopBits - 1) & 1) << 2 |
                                ((s.dataBits - 5) & 3));
}

LineSettings lineSettingsFor(uint8_t parameterByte, int baudRate)
{
    static constexpr Parity parities[] = {Parity::none, Parity::odd, Parity::none, Parity::even};
    LineSettings line;
    line.baudRate = baudRate;
    line.parity = parities[parameterByte >> 3 & 3];
    line.stopBits = (parameterByte >> 2 & 1) + 1;
    line.dataBits = (parameterByte & 3) + 5;
    return line;
}

void serialApplySettings()
{
    const uint8_t parameterByte = lineParameterByte(settings);
    const ClockStopped stillClock;
    serialRemove();
    serialPort.portIndex =
        static_cast<int8_t>(std::atoi(settings.commPort + std::min<size_t>(3, std::strlen(settings.commPort))) - 1);
    serialPort.parameterByte = parameterByte;
    serialPort.baudRate = settings.baudRate;
    serialInstall();
}

int serialInstall()
{
    if (serialPort.installed) return 0;
    openPortDevice();
    uartDrain();
    serialDevice().setDtr(true);
    serialPort.installed = true;
    watchDevice();
    terminateHook = putLineBack;
    return 0;
}

int serialRemove()
{
    if (!serialPort.installed) return 0;
    stopWatching();
    serialDevice().close();
    serialPort.installed = false;
    return 0;
}

LineSend serialSendString(const char* text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const int length = static_cast<int>(std::strlen(text));
    int sent = 0;
    int64_t deadline = monotonicMs() + sendWaitMs;
    while (sent < length && serialPort.installed) {
        errno = 0;
        const int taken = modemReadyForBytes() ? serialDevice().write(bytes + sent, length - sent) : 0;
        if (taken < 0 && isDeviceFailure(errno)) {
            if (!recoverDevice(DeviceOperation::write)) return LineSend::notReady;
            deadline = monotonicMs() + sendWaitMs;
            continue;
        }
        if (taken < 0) break;
        if (taken > 0) {
            sent += taken;
            deadline = monotonicMs() + sendWaitMs;
        } else if (monotonicMs() >= deadline) {
            break;
        } else {
            delayMilliseconds(linePollMs);
        }
    }
    // The text has gone when this returns: a caller's wait for the answer
    // starts after the last character, however slow the line.
    if (sent == length && (length == 0 || awaitTransmitterEmpty(length))) return LineSend::sent;
    status("Modem not ready");
    return LineSend::notReady;
}

uint16_t ringCount() { return serialPort.ring.count; }

uint8_t ringGet()
{
    ReceiveRing& ring = serialPort.ring;
    if (ring.count == 0) return 0;
    const uint8_t byte = ring.buffer[ring.readIndex];
    --ring.count;
    ring.readIndex = static_cast<uint16_t>((ring.readIndex + 1) % ringSize);
    return byte;
}

int ringFlush()
{
    while (ringCount() != 0) ringGet();
    return 1;
}

int uartDrain()
{
    uint8_t discarded[ringSize];
    while (serialDevice().isOpen() && serialDevice().read(discarded, ringSize) > 0) {
    }
    return 1;
}

bool ringWaitUntil(int64_t deadlineMs) { return ringCount() != 0 || ringWaitForMore(deadlineMs); }

bool ringWaitForMore(int64_t deadlineMs)
{
    const uint16_t before = ringCount();
    while (ringCount() == before) {
        if (monotonicMs() >= deadlineMs) return false;
        waitForEvent(deadlineMs);
    }
    return true;
}

uint8_t ringPeek(int offset)
{
    if (offset < 0 || offset >= serialPort.ring.count) return 0;
    return serialPort.ring.buffer[(serialPort.ring.readIndex + offset) % ringSize];
}

void hangUp()
{
    serialDevice().setDtr(false);
    watchDevice();
    delayOneSecond();
    serialDevice().setDtr(true);
    watchDevice();
    uartDrain();
}

int carrierDetected() { return serialDevice().modemLines().dcd ? 1 : 0; }

void serialReceiveInterrupt()
{
    uint8_t chunk[ringSize];
    for (;;) {
        errno = 0;
        const int n = serialDevice().read(chunk, ringSize);
        if (n < 0) {
            const int error = errno;
            stopWatching();  // the far end has gone: stop polling a dead line
            if (isDeviceFailure(error)) recoverDevice(DeviceOperation::read);
            return;
        }
        if (n == 0) return;
        for (int i = 0; i < n; ++i) ringPut(chunk[i]);
    }
}

void resetSerialState()
{
    if (serialPort.installed) serialDevice().close();
    serialPort = SerialPort{};
}
