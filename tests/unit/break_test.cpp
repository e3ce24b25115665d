// Ctrl-Break: the modem hung up and reset, every file closed, the serial
// driver removed, and the main loop started again from its restart point
// with every screen's flags as after start-up.
#include <algorithm>
#include <cerrno>
#include <string>

#include "app/break_hooks.h"
#include "app/main_loop.h"
#include "comm/serial_port.h"
#include "directory/directory.h"
#include "message/message_form.h"
#include "message/saved_messages.h"
#include "paging_fixture.h"
#include "platform/files.h"
#include "platform/wait.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace {

class BreakKey : public PagingTest {
protected:
    void SetUp() override
    {
        PagingTest::SetUp();
        writeFile("USER.IDX", "Ann ? Lee 5553456 3\r\n");
        loadDirectory();
        modem.onDtr = [this](bool on) {
            if (!on) dropsAt.push_back(machine.nowMs);
        };
    }
    bool mainMenu()
    {
        return run([] { mainLoop(); });
    }
    // What the program wrote after the dial of the host.
    std::string afterDial() const { return sentFrom(" 5551234\r").substr(9); }

    std::vector<int64_t> dropsAt;
};

TEST_F(BreakKey, OnTheMainMenuTheMainScreenIsDrawnAgain)
{
    machine.strikeBreakAfter(500);
    EXPECT_FALSE(mainMenu());
    EXPECT_EQ(textAt(22, 2, 6), "MAIN: ");
    EXPECT_EQ(modem.received(), "ATZ\r");
    EXPECT_EQ(dropsAt.size(), 1u);
    EXPECT_EQ(modem.opens, 3);  // the fixture's, the main loop's, the restart's
    EXPECT_TRUE(serialPort.installed);
    EXPECT_TRUE(breakHooks.installed);
}

TEST_F(BreakKey, ACallIsHungUpAndTheMainLoopStartsAgainAsAfterStartUp)
{
    expectModemReady();
    expectDial("1");  // connected; the host never prompts
    type(keys::F1 + "lee\r\r\r" + "Hi" + keys::CtrlZ + keys::F2);
    machine.strikeBreakAfter(8000);
    machine.strikeBreakAfter(8400);  // during the hang-up: ignored
    struct {
        bool picker = true, margin = true;
        int16_t suppressed = 1;
        uint8_t enabled = 0;
        int openFiles = -1;
    } afterRestart;
    machine.onKeysExhausted = [&] {
        afterRestart = {screenState.pickerEnabled, screenState.newlineMargin, clockState.heldStill, clockState.enabled,
                        openFileCount()};
    };
    EXPECT_FALSE(mainMenu());

    EXPECT_TRUE(showed("MODEM CONNECTED"));
    // Only the CRs that ask for "ID=", no logon, then the reset.
    const std::string written = afterDial();
    const size_t crs = written.find_first_not_of('\r');
    EXPECT_GE(crs, 1u);
    EXPECT_EQ(written.substr(std::min(crs, written.size())), "ATZ\r");
    ASSERT_EQ(dropsAt.size(), 1u);
    EXPECT_EQ(dropsAt[0], 8000);
    EXPECT_EQ(writeTimesOf("ATZ\r").back(), 9000);  // a second of DTR down first
    EXPECT_FALSE(showed("Logging into Host Computer"));
    EXPECT_EQ(textAt(22, 2, 6), "MAIN: ");
    EXPECT_FALSE(afterRestart.picker);
    EXPECT_FALSE(afterRestart.margin);
    EXPECT_EQ(afterRestart.suppressed, 0);
    EXPECT_EQ(afterRestart.enabled, 1);
    EXPECT_EQ(afterRestart.openFiles, 0);
    EXPECT_TRUE(serialPort.installed);
}

TEST_F(BreakKey, EveryScreensFlagsAreAsAfterStartUp)
{
    const struct {
        const char* screen;
        std::string keys;
    } cases[] = {
        {"the memo's text", keys::F1 + "lee\r\r\r" + "Hi"},
        {"the picker", keys::F1 + "lee\r\r\r" + "Hi" + keys::F1},
        {"the users menu", keys::F2},
        {"the telephone directory", keys::F4},
        {"the settings form", keys::F3},
    };
    writeFile("MESSAGE", "Saved\x7F");
    screenState.pickSavedMessage = runSavedMessagePicker;
    const uint8_t attribute = settings.screenAttribute;
    for (const auto& c : cases) {
        struct {
            bool picker, margin;
            int16_t suppressed;
            uint8_t enabled, settingsActive, attribute;
        } at{};
        machine.onKeysExhausted = [&] {
            at = {screenState.pickerEnabled, screenState.newlineMargin,       clockState.heldStill,
                  clockState.enabled,        clockState.settingsScreenActive, settings.screenAttribute};
        };
        bool screenOnView = false;  // when the break struck
        modem.onDtr = [&](bool on) {
            if (!on) screenOnView = textAt(22, 2, 6) != "MAIN: ";
        };
        type(c.keys);
        machine.strikeBreakAfter(2000);
        EXPECT_FALSE(mainMenu()) << c.screen;
        EXPECT_TRUE(screenOnView) << c.screen;
        EXPECT_EQ(textAt(22, 2, 6), "MAIN: ") << c.screen;
        EXPECT_FALSE(at.picker) << c.screen;
        EXPECT_FALSE(at.margin) << c.screen;
        EXPECT_EQ(at.suppressed, 0) << c.screen;
        EXPECT_EQ(at.enabled, 1) << c.screen;
        EXPECT_EQ(at.settingsActive, 0) << c.screen;
        EXPECT_EQ(at.attribute, attribute) << c.screen;
    }
}

TEST_F(BreakKey, TheBreakWorkClosesEveryFileAndRemovesTheDriver)
{
    DosFile log("LOG.TXT", "wb");
    DosFile other("OTHER.TXT", "wb");
    ASSERT_EQ(openFileCount(), 2);
    EXPECT_TRUE(performBreak());
    EXPECT_EQ(openFileCount(), 0);
    EXPECT_FALSE(log.isOpen());
    EXPECT_FALSE(serialPort.installed);
    EXPECT_EQ(modem.received(), "ATZ\r");
    EXPECT_EQ(dropsAt.size(), 1u);

    // Without a driver there is no modem to reset: the files are closed all the same.
    DosFile again("LOG.TXT", "ab");
    EXPECT_TRUE(performBreak());
    EXPECT_EQ(openFileCount(), 0);
    EXPECT_EQ(modem.received(), "ATZ\r");
}

TEST_F(BreakKey, TheHooksAreInstalledOnceAndRemovedAtExit)
{
    EXPECT_EQ(installBreakHooks(), 1);
    EXPECT_EQ(installBreakHooks(), 1);
    EXPECT_EQ(interruptHooks.breakKey, &performBreak);
    installTickHook();
    EXPECT_EQ(removeBreakHooks(), 1);
    EXPECT_EQ(interruptHooks.breakKey, nullptr);
    EXPECT_EQ(interruptHooks.tick, nullptr);
    EXPECT_FALSE(breakHooks.installed);

    // F6 takes them away: a break struck afterwards is no longer acted on.
    type(keys::F6);
    EXPECT_TRUE(mainMenu());
    EXPECT_FALSE(breakHooks.installed);
    EXPECT_EQ(interruptHooks.breakKey, nullptr);
}

// A modem that goes away during a write: the operator is asked, and any key
// but Esc opens the port again and sends the rest.
TEST_F(BreakKey, AModemThatGoesAwayIsAskedAbout)
{
    std::string prompt;
    machine.onPresent = [&](const VideoState&) {
        if (prompt.empty() && row(24).starts_with("Modem")) prompt = trimmedRow(24);
    };
    modem.failNext(1, ENODEV);
    typeAfter(100, " ");
    const int opens = modem.opens;
    EXPECT_EQ(serialSendString("AT\r"), LineSend::sent);
    EXPECT_EQ(prompt.substr(0, 20), "Modem  Write Fault -");
    EXPECT_EQ(modem.received(), "AT\r");
    EXPECT_EQ(modem.opens, opens + 1);
    EXPECT_TRUE(serialPort.installed);

    // A read that fails: Esc gives the line up.
    prompt.clear();
    modem.failNext(1, EIO);
    typeAfter(100, keys::Esc);
    delayMilliseconds(10);
    EXPECT_EQ(prompt.substr(0, 19), "Modem  Read Fault -");
    EXPECT_FALSE(serialPort.installed);
    EXPECT_EQ(interruptHooks.serialReceive, nullptr);
    EXPECT_EQ(serialSendString("AT\r"), LineSend::notReady);  // at once: there is no line
    EXPECT_EQ(trimmedRow(24), "Modem not ready");

    // A write that fails without the device having gone is no prompt.
    serialApplySettings();
    prompt.clear();
    modem.failNext(1, EPIPE);
    EXPECT_EQ(serialSendString("AT\r"), LineSend::notReady);
    EXPECT_EQ(prompt, "");
}

}  // namespace
