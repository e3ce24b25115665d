// The Hayes command layer against the scripted modem of the headless machine.
#include <cstring>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "common/settings_record.h"
#include "harness.h"
#include "platform/wait.h"
#include "screen/screen.h"

namespace {
// Runs the modem commands against a scripted modem on a virtual clock, so that waits can be
// checked to the millisecond. A test schedules modem output with sayAfter, or an answer to a
// command with on, then makes the call. It judges the outcome by the result, the bytes in
// modem.received(), the text on row 24, what is left in the ring and the time gone by. Settings,
// port and modem are shared state, so a test that swaps the device has to put it back.
const char* const powerPrompt = "Please turn modem on - strike SPACEBAR to continue or ESC to abort";
}  // namespace

class ModemTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // Opens the port on the scripted modem, so one open is already counted when a test body
        // starts. The Esc test relies on this when it expects modem.opens to be 1.
        serialApplySettings();
    }
};

TEST_F(ModemTest, InitialisationCommandFromTheDefaults)
{
    EXPECT_EQ(modemBuildInitString(), 1);
    EXPECT_STREQ(serialPort.modemInitCommand, "AT V0 X4 S11=55 M1 L3 &D2 S7=30 E0\r");
    // The 35 includes the closing CR: 34 characters of command text and one more.
    EXPECT_EQ(std::strlen(serialPort.modemInitCommand), 35u);

    // Volume 0 turns M1 L3 into M0 with no L part at all. The dial speed goes into S11 and the
    // carrier wait into S7.
    settings.speakerVolume = 0;
    settings.dialSpeed = 70;
    settings.waitForCarrier = 45;
    modemBuildInitString();
    EXPECT_STREQ(serialPort.modemInitCommand, "AT V0 X4 S11=70 M0 &D2 S7=45 E0\r");

    settings.dialSpeed = -32768;  // the widest numbers still fit the buffer
    // Only a volume of 0 silences the speaker; a negative one still gives M1 and an L part.
    settings.speakerVolume = -32768;
    settings.waitForCarrier = -32768;
    modemBuildInitString();
    EXPECT_STREQ(serialPort.modemInitCommand, "AT V0 X4 S11=-32768 M1 L-32768 &D2 S7=-32768 E0\r");
}

TEST_F(ModemTest, TheOperatorsModemString)
{
    // Leading blanks are dropped, and an AT in any mix of case is kept as typed. Other text gets
    // AT in front, so a lone "A" becomes ATA. Blank text gives result 0 and an empty command.
    const struct {
        const char* text;
        int result;
        const char* command;
    } cases[] = {
        {"S0=0", 1, "ATS0=0\r"},
        {"at&c1", 1, "at&c1\r"},
        {"  ATM0", 1, "ATM0\r"},
        {"aT&D3", 1, "aT&D3\r"},
        {"A", 1, "ATA\r"},
        {"   ", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        // The junk shows that blank text really empties the buffer and does not just leave it
        // alone.
        char command[32] = "junk";
        EXPECT_EQ(composeOperatorCommand(c.text, command, sizeof command), c.result) << c.text;
        EXPECT_STREQ(command, c.command) << c.text;
    }
}

TEST_F(ModemTest, ResultCodesTheirValuesAndTexts)
{
    // A shown 5 is returned as 1, while an unshown 5 stays 5 and leaves the row alone. A reply
    // with no usable digit also returns 0, so the result cannot tell "OK" from "0"; only the row
    // does, being blanked for "0" and kept for "OK".
    const struct {
        const char* reply;
        bool shown;
        int code;
        const char* statusLine;  // nullptr: left as it was
    } cases[] = {
        {"0\r", true, 0, ""},
        {"\r\n7\r", true, 7, "HOST COMPUTER BUSY"},
        {"5\r", true, 1, "MODEM CONNECTED"},
        {"5\r", false, 5, nullptr},
        {"10\r", true, 10, "MODEM CONNECTED"},
        {"2\r", true, 2, "TELEPHONE RINGING"},
        {"3\r", true, 3, "NO CARRIER"},
        {"4\r", true, 4, "MODEM ERROR OCCURED"},
        {"6\r", true, 6, "NO DIAL TONE"},
        {"8\r", true, 8, "HOST COMPUTER Not Answering"},
        {"9\r", true, 9, nullptr},
        {"\r7\r", true, 0, nullptr},  // a digit that comes second is passed over
        {"\r\nOK\r\n", true, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.reply));
        status("earlier text");
        modem.sayAfter(200, c.reply);
        EXPECT_EQ(modemWaitResult(5, c.shown), c.code) << c.reply;
        EXPECT_EQ(trimmedRow(24), c.statusLine ? c.statusLine : "earlier text") << c.reply;
        EXPECT_EQ(ringCount(), 0);
    }
}

// The wait goes in whole seconds. A reply at 1500 ms is noticed at 2000, but one at 2500 would be
// noticed at 3000, when a three-second wait is already over.
TEST_F(ModemTest, ResultTimeOuts)
{
    modem.sayAfter(0, "0\r");
    // Gives the reply time to reach the ring, so the call times out with a complete answer already
    // there.
    delayMilliseconds(10);
    EXPECT_EQ(modemWaitResult(0, false), -1);  // 0 seconds: at once, and the ring is emptied
    EXPECT_EQ(ringCount(), 0);

    int64_t start = machine.nowMs;
    EXPECT_EQ(modemWaitResult(3, false), -1);
    EXPECT_EQ(machine.nowMs - start, 3000);

    modem.sayAfter(2500, "1\r");  // during the last second: still a time-out
    EXPECT_EQ(modemWaitResult(3, false), -1);
    EXPECT_EQ(ringCount(), 0);

    start = machine.nowMs;
    modem.sayAfter(1500, "7\r");
    EXPECT_EQ(modemWaitResult(3, false), 7);
    EXPECT_EQ(machine.nowMs - start, 2000);  // noticed at the end of the second it came in
}

TEST_F(ModemTest, CommandsWithAndWithoutWaiting)
{
    modem.on("ATDT5551234\r", "1\r", 800);
    EXPECT_EQ(modemCommand("ATDT5551234\r", 1, 60, true), 1);
    EXPECT_EQ(trimmedRow(24), "MODEM CONNECTED");
    EXPECT_EQ(modem.received(), "ATDT5551234\r");

    modem.sayAfter(0, "3\r");
    delayMilliseconds(10);
    // With 0 as second argument the command is sent and -1 comes back without a wait, the same
    // value as a time-out. The two bytes of "3\r" therefore stay in the ring.
    EXPECT_EQ(modemCommand("AT\r", 0, 60, true), -1);
    EXPECT_EQ(ringCount(), 2);  // nothing was read
}

TEST_F(ModemTest, ResetSendsAtzAndWaitsForOk)
{
    // OK or a 0 on a line of its own counts as success. With echo the time is 1000 + 1000 ms;
    // without it the missing echo of the first character adds 500, giving 2500. A failure adds
    // 2000, giving 4000.
    const struct {
        bool echo;
        const char* answer;  // to the CR of ATZ
        int result;
        int64_t takesMs;  // a second before, a second after; two more for an answer that never comes
    } cases[] = {
        {true, "\r\nOK\r\n", 1, 2000},
        {false, "\r\nOK\r\n", 1, 2500},  // echo off: only the first character waits for one
        {true, "0\r", 1, 2000},          // a stored profile with numeric results
        {false, "\r\n0\r\n", 1, 2500},   // an emulator that keeps them over the reset
        {true, "\r\nERROR\r\n", 0, 4000},
        {true, "4\r", 0, 4000},   // ERROR as a number
        {true, "10\r", 0, 4000},  // a 0 that is not a line of its own
        {true, "", 0, 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.answer) << (c.echo ? " echoed" : ""));
        modem.clearScript();
        modem.echo = c.echo;
        // For an empty answer nothing is scripted, so ATZ goes unanswered.
        if (*c.answer) modem.on("ATZ\r", c.answer, 150);
        // Stale input must neither pass for the answer nor remain in the ring afterwards.
        modem.sayAfter(0, "left over");
        const int64_t start = machine.nowMs;
        EXPECT_EQ(modemReset(), c.result) << c.answer;
        EXPECT_EQ(machine.nowMs - start, c.takesMs) << c.answer << " echo " << c.echo;
        EXPECT_EQ(modem.received(), "ATZ\r");
        EXPECT_EQ(ringCount(), 0);
    }
}

TEST_F(ModemTest, ResetFailsWhileTheModemHoldsCtsDown)
{
    // With CTS down no byte goes out, so the scripted OK is never triggered.
    modem.lines.cts = false;
    modem.on("ATZ\r", "\r\nOK\r\n");
    EXPECT_EQ(modemReset(), 0);
    EXPECT_EQ(modem.received(), "");
}

TEST_F(ModemTest, PowerCheckWithAModemThatAnswers)
{
    modem.echo = true;
    modem.on("ATZ\r", "\r\nOK\r\n", 100);
    modem.lines.dcd = true;  // a call is still up: hung up first
    EXPECT_EQ(modemCheckPower(), ModemPower::on);
    EXPECT_EQ(modem.dtrDrops, 1);
    EXPECT_NE(trimmedRow(24), powerPrompt);
}

TEST_F(ModemTest, PowerCheckAsksUntilTheModemIsSwitchedOn)
{
    // No key is typed and the modem is silent, so the call is still waiting at the prompt when run
    // gives up and returns false.
    EXPECT_FALSE(run([] { modemCheckPower(); }));
    EXPECT_EQ(trimmedRow(24), powerPrompt);

    // Switched on while the prompt shows: the port is opened again and answers.
    ModemPower result = ModemPower::givenUp;
    // Taken before the retry, so that the script stays silent until the port has been opened once
    // more.
    const int opensBefore = modem.opens;
    modem.onWrite = [&](const std::string& chunk) {
        if (modem.opens > opensBefore && chunk.find('\r') != std::string::npos) modem.sayAfter(100, "\r\nOK\r\n");
    };
    type(" ");
    EXPECT_TRUE(run([&] { result = modemCheckPower(); }));
    EXPECT_EQ(result, ModemPower::on);
    EXPECT_EQ(modem.opens, opensBefore + 1);
    EXPECT_EQ(trimmedRow(24), "");
}

TEST_F(ModemTest, EscAtThePowerPromptGivesUpWithoutTouchingThePort)
{
    type(keys::Esc);
    // Starts as the opposite of the expected value, so a call that never assigned it would fail
    // the check.
    ModemPower result = ModemPower::on;
    EXPECT_TRUE(run([&] { result = modemCheckPower(); }));
    EXPECT_EQ(result, ModemPower::givenUp);
    EXPECT_EQ(modem.opens, 1);
    EXPECT_TRUE(serialPort.installed);
    EXPECT_EQ(trimmedRow(24), "");
}

TEST_F(ModemTest, APortThatWouldNotOpenSaysWhyAtThePowerPromptAndAfterEsc)
{
    serialRemove();
    // Has to be set before the settings are applied, because that is when the port is opened.
    modem.openFailure = "No such file or directory";
    serialApplySettings();
    EXPECT_FALSE(run([] { modemCheckPower(); }));
    EXPECT_EQ(trimmedRow(24), "COM1: /dev/ttyS0: No such file or directory");
    type(keys::Esc);
    ModemPower result = ModemPower::on;
    EXPECT_TRUE(run([&] { result = modemCheckPower(); }));
    EXPECT_EQ(result, ModemPower::givenUp);
    // The plain power prompt is cleared by Esc, but the reason for a failed open stays on the row.
    EXPECT_EQ(trimmedRow(24), "COM1: /dev/ttyS0: No such file or directory");
}

namespace {

// The modem's port while another program holds its lock: opens fail, naming
// the holder, until `locked` is cleared.
class LockedPort : public SerialDevice {
public:
    // Keeps only a reference, so the wrapped device must outlive this object.
    explicit LockedPort(SerialDevice& device) : line(device) {}
    int open(const std::string& path) override { return locked ? -1 : line.open(path); }
    bool isOpen() const override { return !locked && line.isOpen(); }
    int configure(const LineSettings& settings) override { return line.configure(settings); }
    // Passed on even while locked, so a stray write would show up in modem.received().
    int write(const uint8_t* bytes, int count) override { return line.write(bytes, count); }
    int read(uint8_t* bytes, int capacity) override { return line.read(bytes, capacity); }
    bool transmitterEmpty() override { return line.transmitterEmpty(); }
    ModemLines modemLines() override { return locked ? ModemLines{} : line.modemLines(); }
    void setDtr(bool on) override { line.setDtr(on); }
    void close() override { line.close(); }
    int fd() const override { return line.fd(); }
    // Returns a reference, which is why the text is a member and not built here.
    const std::string& error() const override { return locked ? inUse : line.error(); }
    // The same number as in inUse; 0 stands for no holder.
    long lockHolder() const override { return locked ? 4242 : 0; }

    bool locked = true;

private:
    SerialDevice& line;
    const std::string inUse = "Modem in use by process 4242";
};

}  // namespace

TEST_F(ModemTest, APortLockedByAnotherProgramIsNamedAtThePowerPromptAndSpaceTriesAgain)
{
    // The port is taken off the old device before the new one is set, and applying the settings
    // then opens it through the lock.
    serialRemove();
    LockedPort port(modem);
    setSerialDevice(&port);
    serialApplySettings();
    EXPECT_FALSE(run([] { modemCheckPower(); }));
    EXPECT_EQ(trimmedRow(24), "Modem in use by process 4242");
    EXPECT_EQ(modem.received(), "");  // nothing was written to another program's modem

    port.locked = false;  // the other program lets go
    modem.on("ATZ\r", "\r\nOK\r\n", 100);
    type(" ");
    ModemPower result = ModemPower::givenUp;
    EXPECT_TRUE(run([&] { result = modemCheckPower(); }));
    EXPECT_EQ(result, ModemPower::on);
    EXPECT_EQ(serialPort.lockHolder, 0);
    // The port object is local to this test, so it is released and the shared modem put back
    // before it goes out of scope.
    serialRemove();
    setSerialDevice(&modem);
}
