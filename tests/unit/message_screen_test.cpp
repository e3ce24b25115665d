/*
 * Drives the memo screen, and the main command that opens it, with scripted keys and checks the
 * drawn rows, the cursor, the stored form and the beeps. memo() runs messageScreen until it
 * returns or the script runs out; in the second case the screen was waiting at a known point, and
 * what it shows there is read back. The index files written in SetUp serve each run, and
 * freshState() comes between two runs in one test. MemoSend adds a scripted modem for the Send
 * key.
 */
#include <cstring>
#include <string>

#include "app/main_loop.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "directory/directory.h"
#include "directory/groups.h"
#include "directory/recipients.h"
#include "harness.h"
#include "message/message_form.h"
#include "message/message_screen.h"
#include "platform/keyboard.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/header_rows.h"
#include "screen/screen.h"

namespace {

constexpr int top = 4;
const std::string toLee = "lee\r\r";  // one recipient: L = 2, From on row 7
const std::string noRecipientQuestion = "No Name or Pager Number entered - Do you wish to continue? (Y or N)";

// A stand-in for the saved-message picker: inserts "OK" without echo.
int pickOk(char* point, int room)
{
    // With too little room nothing is inserted. The two characters go in without a closing NUL;
    // the returned count says how many there are.
    if (room < 2) return 0;
    std::memcpy(point, "OK", 2);
    return 2;
}

}  // namespace

class MemoScreen : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        writeFile("USER.IDX", "Ann ? Lee 5553456 3\r\nBob ? Ray 5554567 2\r\n");
        loadDirectory();
        writeFile("group.idx", "~Team\r\nAnn Lee\r\n");
        loadGroups();
        // Called when the script has no key left, while the editor still waits. The flags must be
        // taken here, because the editor puts them back when it is given up.
        machine.onKeysExhausted = [this] { atWait = {screenState.pickerEnabled, screenState.newlineMargin}; };
    }
    // Runs the screen with the keys; true when it returned (its answer in result).
    bool memo(const std::string& keys)
    {
        type(keys);
        return run([&] { result = messageScreen(top); });
    }
    void freshState()
    {
        resetProgramState();
        loadDirectory();
        loadGroups();
    }
    void expectCursor(int r, int c)
    {
        EXPECT_EQ(screenState.cursorRow, r);
        EXPECT_EQ(screenState.cursorCol, c);
    }
    // Set only when messageScreen returns; after a false memo() it still holds the earlier value.
    MemoEnd result{};
    // The editor's flags while the screen waited for the key the script lacked.
    struct {
        bool picker = false;
        bool margin = false;
    } atWait;
};

TEST_F(MemoScreen, FromAndMessageStandBelowTheRecipients)
{
    EXPECT_FALSE(memo(toLee + "Pat\rHello"));
    EXPECT_EQ(textAt(7, 2, 12), "   From: Pat");
    EXPECT_EQ(textAt(9, 2, 9), "Message: ");
    EXPECT_EQ(textAt(10, 2, 5), "Hello");
    expectCursor(10, 7);
    EXPECT_TRUE(cursorVisible(video));
    EXPECT_TRUE(atWait.picker);
    EXPECT_TRUE(atWait.margin);
    EXPECT_FALSE(screenState.pickerEnabled);  // given up, the editor leaves both as it found them
    EXPECT_FALSE(screenState.newlineMargin);
    EXPECT_EQ(textAt(22, 2, 12), "Message: F1 ");
    EXPECT_EQ(attrAt(22, 10), promptAttribute());
    EXPECT_EQ(attrAt(22, 2), screenAttribute());
    EXPECT_EQ(textAt(23, 10, 7), "Get Msg");
    EXPECT_EQ(trimmedRow(24), "Type Control-Z to end message");
}

TEST_F(MemoScreen, EndingTheTextShowsTheMessageKeyBar)
{
    std::string text(80, 'x');
    text[75] = 'Y';  // the last of row 10 (columns 2 to 77)
    text[76] = 'Z';  // wraps to column 2 of row 11
    // Both are set to the opposite of what the key bar should leave, so that the checks at the end
    // prove the clock is started again.
    clockState.enabled = 0;
    clockState.heldStill = 1;
    EXPECT_FALSE(memo(toLee + "Pat\r" + text + keys::CtrlZ));
    EXPECT_EQ(videoCell(10, 77).ch, 'Y');
    EXPECT_EQ(videoCell(11, 2).ch, 'Z');
    EXPECT_STREQ(messageForm.fromText, "Pat");
    // The wrap exists on the screen only: no line break is stored for it.
    EXPECT_EQ(std::string(messageForm.messageText), text);
    EXPECT_TRUE(trimmedRow(22).starts_with("  Message: F1      F2      F3      F4      F5      F6      F7"));
    EXPECT_TRUE(trimmedRow(23).starts_with("          Make    Send    Print   Save    Clear   Queue   Exit"));
    EXPECT_EQ(trimmedRow(24), "");
    EXPECT_FALSE(cursorVisible(video));
    EXPECT_FALSE(screenState.pickerEnabled);
    EXPECT_FALSE(screenState.newlineMargin);
    EXPECT_EQ(clockState.enabled, 1);
    EXPECT_EQ(clockState.heldStill, 0);
}

TEST_F(MemoScreen, TheFromRowFollowsTheToLinesButNeverBelow15)
{
    // The row is top + entries + 2, but at most 15: one entry gives 4 + 1 + 2 = 7, nine give 15,
    // and fifteen would give 21 but stay at 15.
    const struct {
        int entries;  // group entries before the closing empty one
        int fromRow;
    } cases[] = {{1, 7}, {7, 13}, {8, 14}, {9, 15}, {15, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries << " group entries");
        freshState();
        std::string to;
        for (int i = 0; i < c.entries; ++i) to += "team\r";
        EXPECT_FALSE(memo(to + "\r"));
        EXPECT_EQ(textAt(c.fromRow, 2, 9), "   From: ") << c.entries;
        expectCursor(c.fromRow, 11);
    }
}

TEST_F(MemoScreen, AnEmptyToFieldAsksWhetherToGoOn)
{
    EXPECT_FALSE(memo("\r"));
    EXPECT_EQ(trimmedRow(24), noRecipientQuestion);
    EXPECT_EQ(machine.beeps, 1);
    EXPECT_EQ(video.cursorRow, 24);
    EXPECT_EQ(video.cursorCol, static_cast<int>(noRecipientQuestion.size()) + 1);
    EXPECT_TRUE(cursorVisible(video));

    freshState();
    EXPECT_FALSE(memo("\ry"));  // the To field again
    expectCursor(top, 11);
    EXPECT_EQ(textAt(24, 0, 60), std::string(60, ' '));

    freshState();
    // An "n" ends the memo with newMemo, not aborted, so the main command goes on to open another
    // one.
    EXPECT_TRUE(memo("\rn"));
    EXPECT_EQ(result, MemoEnd::newMemo);
}

TEST_F(MemoScreen, AbortingTheToFieldEndsTheScreen)
{
    EXPECT_TRUE(memo(keys::Esc + "y"));
    EXPECT_EQ(result, MemoEnd::aborted);
}

TEST_F(MemoScreen, EscapeInTheFromFieldLeavesItEmpty)
{
    std::strcpy(messageForm.fromText, "Old");
    // Neither the old name nor the typed "Pa" survives, and Esc moves on to the text as Enter
    // would.
    EXPECT_TRUE(memo(toLee + "Pa" + keys::Esc + "Hi" + keys::CtrlZ + keys::F7));
    EXPECT_STREQ(messageForm.fromText, "");
    EXPECT_STREQ(messageForm.messageText, "Hi");
    EXPECT_EQ(result, MemoEnd::exit);
}

TEST_F(MemoScreen, EscapeInTheTextStartsItOver)
{
    screenState.pickSavedMessage = pickOk;
    EXPECT_FALSE(memo(toLee + "\rabc\rdef" + keys::Esc));
    // Row 12 never held text, so it serves as the picture of a blank row with its frame.
    EXPECT_EQ(textAt(10, 0, 80), videoRowText(12));  // the text rows are blank again
    EXPECT_EQ(textAt(11, 2, 3), "   ");
    EXPECT_STREQ(messageForm.messageText, "");
    expectCursor(10, 2);
    EXPECT_TRUE(atWait.picker);
    EXPECT_EQ(trimmedRow(24), "Type Control-Z to end message");

    freshState();
    screenState.pickSavedMessage = pickOk;
    EXPECT_TRUE(memo(toLee + "\rabc" + keys::Esc + keys::F1 + "x" + keys::CtrlZ + keys::F7));
    EXPECT_STREQ(messageForm.messageText, "OKx");  // F1 "Get Msg" still works
    EXPECT_FALSE(screenState.pickerEnabled);
}

TEST_F(MemoScreen, TheTextHolds239CharactersAndEndsOnRow20)
{
    // Ctrl-Z beeps on a full text but still ends it; otherwise F7 could not leave the screen.
    EXPECT_TRUE(memo(toLee + "\r" + std::string(239, 'a') + "b" + keys::CtrlZ + keys::F7));
    EXPECT_EQ(std::string(messageForm.messageText), std::string(239, 'a'));
    EXPECT_EQ(machine.beeps, 2);  // "b", and Ctrl-Z on the full text

    // Ten group entries put the From line on row 15 and the text on rows 18 to 20.
    freshState();
    const int beeps = machine.beeps;
    std::string to;
    for (int i = 0; i < 10; ++i) to += "team\r";
    // After the ten entries, one Enter closes the list and one leaves From empty. The a and b take
    // rows 18 and 19, the c takes column 2 of row 20, and 75 of the 76 d's fill columns 3 to 77.
    // The text ends there with 80 characters, far under 239, so the row is the limit here.
    EXPECT_TRUE(memo(to + "\r\r" + "a\rb\rc\r" + std::string(76, 'd') + "e" + keys::CtrlZ + keys::F7));
    EXPECT_EQ(std::string(messageForm.messageText), "a\nb\nc" + std::string(75, 'd'));
    EXPECT_EQ(machine.beeps - beeps, 3);  // Enter on row 20, the "d" past column 77, the "e"
    EXPECT_EQ(textAt(20, 2, 3), "cdd");
    EXPECT_EQ(videoCell(20, 77).ch, 'd');
    // Two stretches of the same line are compared, so text spilling into columns 1 to 10 would
    // show as a difference.
    EXPECT_EQ(textAt(21, 1, 10), videoRowText(21).substr(11, 10));  // the frame's bottom line untouched
}

TEST_F(MemoScreen, CommandKeys)
{
    const std::string written = toLee + "Pat\rHi" + keys::CtrlZ;
    // The four keys of the first case, A, semicolon, F8 and Up, each beep and leave the screen
    // waiting, so its result is not looked at.
    const struct {
        std::string keys;
        bool ends;
        MemoEnd result;
        int beeps;
    } cases[] = {
        {"A;" + keys::F8 + keys::Up, false, MemoEnd::exit, 4},
        {keys::F1, true, MemoEnd::newMemo, 0},
        {keys::F7, true, MemoEnd::exit, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        freshState();
        const int beeps = machine.beeps;
        EXPECT_EQ(memo(written + c.keys), c.ends);
        if (c.ends) {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(machine.beeps - beeps, c.beeps);
        // Leaving with F1 or F7 keeps the recipient too; the screen does not drop it on the way
        // out.
        EXPECT_EQ(countRecipients(), 1);
    }
}

TEST_F(MemoScreen, ClearBlanksTheMemoAndItsRecipientsButKeepsTheTexts)
{
    EXPECT_FALSE(memo(toLee + "Pat\rHi" + keys::CtrlZ + keys::F5));
    EXPECT_EQ(countRecipients(), 0);
    for (int r = top; r <= 20; ++r) EXPECT_EQ(textAt(r, 1, 78), std::string(78, ' ')) << r;
    EXPECT_STREQ(messageForm.fromText, "Pat");
    EXPECT_STREQ(messageForm.messageText, "Hi");
    EXPECT_EQ(textAt(23, 10, 4), "Make");  // the key bar stays
}

class MemoSend : public MemoScreen {
protected:
    void SetUp() override
    {
        MemoScreen::SetUp();
        serialApplySettings();
        modemBuildInitString();
        modem.echo = true;
        // The reset is answered in words, the E0 command with the digit 0, which is the numeric
        // form of OK.
        modem.on("ATZ\r", "\r\nOK\r\n", 100);
        modem.on("E0\r", "0\r", 100);
    }
};

TEST_F(MemoSend, ClearThenSendPreparesTheModemButCallsNobody)
{
    // Stays -1 if nothing is written to the modem, so the later check for 0 also proves that the
    // callback ran.
    int clockDuringSend = -1;
    modem.onWrite = [&](const std::string&) {
        clockDuringSend = clockState.enabled;
        clockState.heldStill = 1;  // as a command that covers the header leaves it
    };
    // F5 has emptied the recipients, so F2 resets and initialises the modem, finds no number to
    // dial and leaves the screen waiting for the next key.
    EXPECT_FALSE(memo(toLee + "Pat\rHi" + keys::CtrlZ + keys::F5 + keys::F2));
    EXPECT_NE(modem.received().find("ATZ\r"), std::string::npos);
    EXPECT_NE(modem.received().find(serialPort.modemInitCommand), std::string::npos);
    EXPECT_EQ(modem.received().find("ATD"), std::string::npos);
    EXPECT_EQ(clockDuringSend, 0);
    EXPECT_EQ(clockState.enabled, 1);
    EXPECT_EQ(clockState.heldStill, 0);
}

TEST_F(MemoSend, MakeFromTheMainMenuOpensNewMemosUntilExit)
{
    // runMainCommand is given no row, so the first row of the memo is set here.
    screenState.messageAreaTop = top;
    // The first memo ends with F1, the second finds no recipient and is left
    // with "n", the third is left with F7.
    type(toLee + "Pat\rfirst" + keys::CtrlZ + keys::F1);
    EXPECT_FALSE(run([] { runMainCommand(scan::f1); }));
    EXPECT_EQ(textAt(top, 2, 9), "     TO: ");
    EXPECT_EQ(textAt(top, 11, 3), "   ");  // cleared for the new memo
    EXPECT_EQ(textAt(10, 2, 5), "     ");
    EXPECT_EQ(countRecipients(), 0);

    freshState();
    screenState.messageAreaTop = top;
    bool carriedOn = false;
    type(toLee + "Pat\rfirst" + keys::CtrlZ + keys::F1 + "\rn" + "ray\r\r" + "\rsecond" + keys::CtrlZ + keys::F7);
    EXPECT_TRUE(run([&] { carriedOn = runMainCommand(scan::f1); }));
    EXPECT_TRUE(carriedOn);
    EXPECT_STREQ(messageForm.messageText, "second");
    // The name typed into the first memo is not carried over into the third.
    EXPECT_STREQ(messageForm.fromText, "");
    EXPECT_TRUE(trimmedRow(22).starts_with("  MAIN:"));
    EXPECT_EQ(clockState.enabled, 1);
    EXPECT_EQ(clockState.heldStill, 0);
}
