// The COM port over the headless machine's scripted serial peer.
#include <unistd.h>

#include <cstring>

#include "app/main_loop.h"
#include "app/startup.h"
#include "comm/serial_port.h"
#include "common/settings_record.h"
#include "harness.h"
#include "platform/wait.h"
#include "screen/clock.h"
#include "screen/screen.h"

namespace {

// One row of the table: settings as an operator would enter them and the packed byte they must
// give. The numbers are plain ints here and are narrowed to int16_t only when they are copied into
// the record.
struct ParameterCase {
    int baud;
    const char* parity;
    int stopBits;
    int dataBits;
    uint8_t expected;
};

}  // namespace

// The byte packs speed in bits 7-5, parity in bits 4-3, a second stop bit in bit 2 and the data
// bits less five in bits 1-0. So 600, odd, 2, 5 is 011 01 1 00, or 0x6C, and 2400, even, 2, 8 is
// 101 11 1 11, or 0xBF. Parity is matched whatever its case, and a word such as MARK gives 00, the
// same as NONE.
TEST(LineParameterByte, SpeedParityStopAndDataBitsInOneByte)
{
    const ParameterCase cases[] = {
        {300, "EVEN", 1, 7, 0x5A},    // the defaults
        {110, "EVEN", 1, 7, 0x1A},    // 110 is 000
        {19200, "EVEN", 1, 7, 0x1A},  // so is anything the table lacks
        {150, "NONE", 1, 8, 0x23},   {600, "odd", 2, 5, 0x6C},   {1200, "Odd", 1, 6, 0x89},
        {2400, "even", 2, 8, 0xBF},  {4800, "MARK", 1, 7, 0xC2}, {9600, "", 1, 8, 0xE3},
    };
    for (const ParameterCase& c : cases) {
        SettingsRecord s;
        s.baudRate = static_cast<int16_t>(c.baud);
        copyField(s.parity, c.parity);
        s.stopBits = static_cast<int16_t>(c.stopBits);
        s.dataBits = static_cast<int16_t>(c.dataBits);
        EXPECT_EQ(lineParameterByte(s), c.expected) << c.baud << " " << c.parity;
    }
}

// The speed is passed beside the byte because the byte cannot tell 19200 from 110. Only the
// framing is decoded: 0x6C ends in 01 1 00, which is odd parity, two stop bits and 5 data bits.
TEST(LineParameterByte, FramingReadBackFromTheByte)
{
    const LineSettings defaults = lineSettingsFor(0x5A, 300);
    EXPECT_EQ(defaults.dataBits, 7);
    EXPECT_EQ(defaults.parity, Parity::even);
    EXPECT_EQ(defaults.stopBits, 1);
    const LineSettings odd = lineSettingsFor(0x6C, 600);
    EXPECT_EQ(odd.dataBits, 5);
    EXPECT_EQ(odd.parity, Parity::odd);
    EXPECT_EQ(odd.stopBits, 2);
    EXPECT_EQ(lineSettingsFor(0x13, 9600).parity, Parity::none);  // parity bits 10
}

class SerialPortTest : public HeadlessTest {
protected:
    // A failed ASSERT leaves only this helper, so the calling test would still run on with a
    // closed port.
    void install()
    {
        serialApplySettings();
        ASSERT_TRUE(modem.isOpen());
    }
    // Emptiness is judged by the count, not by the value read, because ringGet gives 0 on an empty
    // ring and a received byte may be 0 too.
    std::string readRing()
    {
        std::string bytes;
        while (ringCount() != 0) bytes += static_cast<char>(ringGet());
        return bytes;
    }
};

TEST_F(SerialPortTest, ApplyOpensThePortsDeviceAtTheChosenSpeedAndFraming)
{
    settings.baudRate = 19200;  // programmed as chosen, although the byte says 110
    copyField(settings.parity, "NONE");
    settings.dataBits = 8;
    serialApplySettings();
    EXPECT_EQ(modem.openedPath, "/dev/ttyS0");
    // 000 00 0 11: the speed code falls back to 000, then no parity, one stop bit and 8 data bits.
    // The real speed is checked on the line itself below.
    EXPECT_EQ(serialPort.parameterByte, 0x03);
    EXPECT_EQ(modem.line.baudRate, 19200);
    EXPECT_EQ(modem.line.dataBits, 8);
    EXPECT_EQ(modem.line.parity, Parity::none);
    EXPECT_TRUE(modem.dtr);
    EXPECT_TRUE(serialPort.installed);
    EXPECT_EQ(clockState.enabled, 1);
    EXPECT_NE(terminateHook, nullptr);
}

TEST_F(SerialPortTest, TheDeviceOfEachPort)
{
    const struct {
        const char* commPort;
        bool linkPresent;
        const char* path;
    } cases[] = {
        {"Com1", false, "/dev/ttyS0"}, {"COM2", false, "/dev/ttyS1"},
        {"Com4", false, "/dev/ttyS3"}, {"Com", false, "/dev/ttyS0"},  // no number: COM1's device
        {"Com3", true, "COM3"},                                       // a COMn file here wins, even a dangling link
    };
    // The port stays installed from one case to the next, so every apply has to close the old
    // device and open the new one. That gives the five opens counted after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commPort);
        if (c.linkPresent) {
            ASSERT_EQ(::symlink("/nonexistent/tty", c.path), 0);
        }
        copyField(settings.commPort, c.commPort);
        serialApplySettings();
        EXPECT_EQ(modem.openedPath, c.path) << c.commPort;
    }
    EXPECT_EQ(modem.opens, 5);
    EXPECT_FALSE(exists("COM1"));  // nothing else is derived from the settings
}

TEST_F(SerialPortTest, ADeviceThatWillNotOpenIsNamedWithItsReason)
{
    modem.openFailure = "Permission denied";
    serialApplySettings();
    EXPECT_STREQ(serialPort.deviceError, "COM1: /dev/ttyS0: Permission denied");
    // A failed open still counts as installed, but no receive handler is hooked up. Code that
    // needs a working line therefore cannot rely on this flag alone.
    EXPECT_TRUE(serialPort.installed);
    EXPECT_EQ(interruptHooks.serialReceive, nullptr);
    EXPECT_EQ(serialSendString("ATZ\r"), LineSend::notReady);
    EXPECT_EQ(trimmedRow(24), "Modem not ready");

    // The second apply must retry the open and also wipe the old error text, or the operator would
    // keep seeing a reason that no longer holds.
    modem.openFailure.clear();
    serialApplySettings();
    EXPECT_STREQ(serialPort.deviceError, "");
}

TEST_F(SerialPortTest, InstallAndRemoveHappenOnce)
{
    EXPECT_EQ(serialRemove(), 0);  // before any install: nothing
    install();
    // A second install on an installed port is a no-op, so the open count stays at 1.
    serialInstall();
    EXPECT_EQ(modem.opens, 1);
    serialRemove();
    EXPECT_FALSE(modem.isOpen());
    EXPECT_EQ(interruptHooks.serialReceive, nullptr);
    serialRemove();
    EXPECT_FALSE(serialPort.installed);
    serialApplySettings();
    serialApplySettings();
    // One open from install() and one from each of the two applies: unlike serialInstall, an apply
    // reopens a port that is already installed.
    EXPECT_EQ(modem.opens, 3);
    EXPECT_TRUE(modem.isOpen());
}

TEST_F(SerialPortTest, ReceivedBytesReachTheRingThroughTheWait)
{
    install();
    modem.sayAfter(30, "OK\r\n");
    EXPECT_EQ(ringCount(), 0);
    // The argument is a point in time, not a duration. The wait ends as soon as a byte is in the
    // ring, so the clock stands at 30 and not at 1000.
    EXPECT_TRUE(ringWaitUntil(machine.nowMs + 1000));
    EXPECT_EQ(machine.nowMs, 30);
    EXPECT_EQ(readRing(), "OK\r\n");
    EXPECT_FALSE(ringWaitUntil(machine.nowMs + 500));

    serialRemove();
    modem.sayAfter(0, "lost");
    delayMilliseconds(100);
    EXPECT_EQ(ringCount(), 0);
}

TEST_F(SerialPortTest, ThreeHundredBytesWithNobodyReading)
{
    install();
    std::string bytes;
    // The pattern repeats every 251 bytes, not every 256, so a byte and the one that overwrites it
    // differ: byte 0 is 0 and byte 256 is 5. With a period of 256 the overwrite could not be seen.
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i % 251);
    modem.sayAfter(0, bytes);
    delayMilliseconds(10);
    // The count stops at the ring's capacity although 300 bytes came in.
    EXPECT_EQ(ringCount(), 256);
    // The 257th byte onwards overwrote the oldest unread ones, and the read
    // index stayed: the newest 44 come first, then the old 45th onwards.
    EXPECT_EQ(readRing(), bytes.substr(256) + bytes.substr(44, 212));
    EXPECT_EQ(ringCount(), 0);
}

TEST_F(SerialPortTest, GetAndFlushOnAnEmptyRingChangeNothing)
{
    EXPECT_EQ(ringGet(), 0);
    EXPECT_EQ(ringFlush(), 1);
    EXPECT_EQ(ringCount(), 0);
    EXPECT_EQ(serialPort.ring.readIndex, 0);
    install();
    modem.sayAfter(0, "abc");
    delayMilliseconds(1);
    ringGet();
    ringFlush();
    EXPECT_EQ(ringCount(), 0);
    // Three bytes moved the write index to 3 and one get moved the read index to 1. The flush
    // brings the read index up to the write index; it does not reset both to 0.
    EXPECT_EQ(serialPort.ring.readIndex, 3);
    EXPECT_EQ(serialPort.ring.writeIndex, 3);
}

TEST_F(SerialPortTest, DrainDiscardsWhatHasNotReachedTheRing)
{
    install();
    modem.sayAfter(0, "stale");
    uartDrain();
    // Gives any byte that survived the drain time to show up in the ring.
    delayMilliseconds(10);
    EXPECT_EQ(ringCount(), 0);
    EXPECT_EQ(modem.unread(), 0);
}

TEST_F(SerialPortTest, SendWaitsForTheModemAndGivesUpAfterAFewSeconds)
{
    install();
    EXPECT_EQ(serialSendString("ATZ\r"), LineSend::sent);
    EXPECT_EQ(serialSendString(""), LineSend::sent);
    EXPECT_EQ(modem.received(), "ATZ\r");

    // Each row withholds just one of the three conditions, so each is shown to be enough to stop a
    // send.
    struct {
        bool cts, dsr, accept;
    } refusals[] = {{false, true, true}, {true, false, true}, {true, true, false}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(testing::Message() << "CTS " << r.cts << ", DSR " << r.dsr << ", writes taken " << r.accept);
        // Without this the message left by the previous row would satisfy the check at the end.
        clearStatusLine();
        modem.clearReceived();
        modem.lines.cts = r.cts;
        modem.lines.dsr = r.dsr;
        modem.acceptWrites = r.accept;
        const int64_t start = machine.nowMs;
        EXPECT_EQ(serialSendString("ATDT5551234\r"), LineSend::notReady);
        EXPECT_GE(machine.nowMs - start, 2000);  // it waited before giving up
        EXPECT_EQ(modem.received(), "");
        EXPECT_EQ(trimmedRow(24), "Modem not ready");
    }
}

TEST_F(SerialPortTest, SendReturnsOnceTheLineHasCarriedTheText)
{
    install();
    // The wire times are 3300 ms and 26100 ms, both beyond the 2000 ms that a refused send waits
    // at least. A long text on a slow line must not be mistaken for a modem that is not ready.
    const struct {
        int64_t msPerByte;  // 300 and 110 baud
        int length;
    } lines[] = {{33, 100}, {100, 261}};
    for (const auto& l : lines) {
        SCOPED_TRACE(testing::Message() << l.msPerByte << " ms a byte");
        modem.msPerByte = l.msPerByte;
        const int64_t start = machine.nowMs;
        EXPECT_EQ(serialSendString(std::string(static_cast<size_t>(l.length), 'M').c_str()), LineSend::sent);
        const int64_t wire = l.msPerByte * l.length;
        EXPECT_GE(machine.nowMs - start, wire);
        EXPECT_LT(machine.nowMs - start, wire + 100);
        EXPECT_TRUE(serialDevice().transmitterEmpty());
    }
    EXPECT_EQ(serialSendString(""), LineSend::sent);  // nothing to carry: at once
}

TEST_F(SerialPortTest, HangUpDropsDtrForOneSecond)
{
    install();
    std::vector<std::pair<bool, int64_t>> changes;
    modem.onDtr = [&](bool on) { changes.emplace_back(on, machine.nowMs); };
    const int64_t start = machine.nowMs;
    hangUp();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[0].first);
    EXPECT_TRUE(changes[1].first);
    // Exactly one second passes between the drop and the raise, and the drop itself comes without
    // any delay after the call.
    EXPECT_EQ(changes[1].second - changes[0].second, 1000);
    EXPECT_EQ(changes[0].second, start);
    // Reception goes on afterwards.
    modem.sayAfter(0, "x");
    EXPECT_TRUE(ringWaitUntil(machine.nowMs + 100));
}

TEST_F(SerialPortTest, CarrierFollowsDcd)
{
    install();
    EXPECT_EQ(carrierDetected(), 0);
    modem.lines.dcd = true;
    EXPECT_EQ(carrierDetected(), 1);
    serialRemove();
    // The peer still raises DCD here; a removed port reports no carrier whatever the line says.
    EXPECT_EQ(carrierDetected(), 0);
}

TEST_F(SerialPortTest, TheMainLoopInstallsThePortAndTheExitClosesIt)
{
    writeFile("NAME.IDX", "Pat Smith\r\n");
    typeAfter(100, keys::F6);
    EXPECT_TRUE(run([] { mainLoop(); }));
    EXPECT_EQ(modem.opens, 1);
    EXPECT_FALSE(modem.isOpen());
    EXPECT_FALSE(serialPort.installed);
}

TEST_F(SerialPortTest, TerminationPutsTheLineBack)
{
    install();
    ASSERT_NE(terminateHook, nullptr);
    // Calls the hook that the install registered, as a termination would, without going through
    // serialRemove directly.
    terminateHook();
    EXPECT_FALSE(modem.isOpen());
    EXPECT_FALSE(serialPort.installed);
}

TEST_F(SerialPortTest, LeavingTheSettingsFormReprogramsThePort)
{
    writeFile("NAME.IDX", "Pat Smith\r\n");
    type("ab" + keys::F3 + "t" + keys::Up + keys::Enter);  // baud rate stepped to 600, Exit
    EXPECT_FALSE(run([] { programEntry(); }));
    // One open when the program starts and one when the form is left, the second at the new speed.
    EXPECT_EQ(modem.opens, 2);
    EXPECT_EQ(modem.line.baudRate, 600);
    EXPECT_TRUE(modem.isOpen());
}
