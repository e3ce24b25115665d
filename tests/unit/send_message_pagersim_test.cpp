// The Send command against the simulator on a pseudo-terminal, in real time:
// the main paths, with the pages as the simulator recorded them.
#include <fstream>
#include <sstream>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "common/settings_record.h"
#include "directory/directory.h"
#include "directory/recipients.h"
#include "message/message_form.h"
#include "pagersim_link.h"
#include "paging/progress.h"
#include "paging/send_message.h"
#include "platform/keyboard.h"
#include "screen/screen.h"

class SendMessageOnPagersim : public SimulatorTest {
protected:
    // The simulator with these options, the port open, the modem answering,
    // Ann (Alpha) selected and "HELLO" as the memo.
    void startWith(const std::vector<std::string>& options)
    {
        startSimulator(options);
        settings.baudRate = 9600;
        settings.redialTimeout = 0;
        copyField(settings.hostPhone, "5551234");
        serialApplySettings();
        modemBuildInitString();
        ASSERT_STREQ(serialPort.deviceError, "");
        ASSERT_EQ(modemReset(), 1);  // else the power prompt would wait for a key
        addUser("Ann", "Lee", "5550001", pagerAlpha);
        copyField(messageForm.messageText, "HELLO");
    }

    void addUser(const char* first, const char* last, const char* number, PagerType type)
    {
        DirectoryEntry* entry = newDirectoryEntry();
        copyField(entry->firstName, first);
        copyField(entry->lastName, last);
        copyField(entry->pagerNumber, number);
        entry->pagerType = type;
        entry->selected = 1;
        appendDirectoryEntry(entry);
    }

    // The memo's Send to the selected recipients, as F2 runs it.
    static void sendMemoText()
    {
        StatusLineProgress statusLine;
        sendMessage(selectedRecipients(), messageForm.messageText, messageForm.fromText, statusLine);
    }

    // The simulator's record: one JSON line per page it took.
    std::string recorded() const
    {
        std::ifstream in("pages.jsonl");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    int pagesRecorded() const
    {
        const std::string all = recorded();
        int n = 0;
        for (char c : all) n += c == '\n';
        return n;
    }
    std::string statusLine() const
    {
        std::string text = videoRowText(24);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
};

TEST_F(SendMessageOnPagersim, AlphaAndNumericPagesAreDeliveredAndRecorded)
{
    ASSERT_NO_FATAL_FAILURE(startWith({}));
    addUser("Nat", "Numeric", "5552222", pagerNumeric);
    copyField(messageForm.messageText, "HELLO call 555-1234");
    sendMemoText();
    const std::string record = recorded();
    EXPECT_NE(record.find(R"("pager":"5550001","text":"HELLO call 555-1234","type":"alpha")"), std::string::npos)
        << record;
    EXPECT_NE(record.find(R"("pager":"5552222","text":"5551234","type":"numeric")"), std::string::npos) << record;
    EXPECT_EQ(pagesRecorded(), 2);
}

TEST_F(SendMessageOnPagersim, BusyThenConnected)
{
    ASSERT_NO_FATAL_FAILURE(startWith({"--busy", "1"}));
    sendMemoText();
    EXPECT_EQ(statusLine(), "Page Sent to Ann Lee");
    EXPECT_EQ(pagesRecorded(), 1);
}

TEST_F(SendMessageOnPagersim, NakThenAckResendsTheBlock)
{
    ASSERT_NO_FATAL_FAILURE(startWith({"--nak", "1"}));
    sendMemoText();
    EXPECT_EQ(statusLine(), "Page Sent to Ann Lee");
    EXPECT_EQ(pagesRecorded(), 1);
}

TEST_F(SendMessageOnPagersim, ARefusedPagerNumber)
{
    ASSERT_NO_FATAL_FAILURE(startWith({"--refuse", "5550001"}));
    sendMemoText();
    EXPECT_EQ(statusLine(), "Ann Lee has illegal ALPHA pager number");
    EXPECT_EQ(pagesRecorded(), 0);
}

// Modems whose reset leaves echo or words off: the reset and the
// initialisation may each be answered by a bare "0" CR with no echo.
struct ModemProfile {
    const char* name;
    std::vector<std::string> options;  // the simulator's
    const char* operatorString;        // the operator's modem string
};

void PrintTo(const ModemProfile& profile, std::ostream* out) { *out << profile.name; }

class TwoSendsOnPagersim : public SendMessageOnPagersim, public ::testing::WithParamInterface<ModemProfile> {};

TEST_P(TwoSendsOnPagersim, BothPagesGoOut)
{
    ASSERT_NO_FATAL_FAILURE(startWith(GetParam().options));
    copyField(settings.modemInitString, GetParam().operatorString);
    for (int send = 1; send <= 2; ++send) {
        clearKeyboard();
        const uint8_t esc = key::esc;
        keyboardFeed(&esc, 1);  // were the modem taken for off, the power prompt ends at once
        sendMemoText();
        EXPECT_EQ(statusLine(), "Page Sent to Ann Lee") << "send " << send;
        EXPECT_EQ(pagesRecorded(), send);
    }
}

INSTANTIATE_TEST_SUITE_P(ModemProfiles, TwoSendsOnPagersim,
                         ::testing::Values(ModemProfile{"ResetKeepsNumericResults", {"--numeric"}, ""},
                                           ModemProfile{"ResetKeepsEchoOffAndNumericResults", {"--reset-keeps-ev"}, ""},
                                           ModemProfile{"StoredProfileEchoOffAndNumericResults", {}, "E0V0&W"}),
                         [](const ::testing::TestParamInfo<ModemProfile>& test) {
                             return std::string(test.param.name);
                         });

TEST_F(SendMessageOnPagersim, ARefusedLogonSendsNoPage)
{
    ASSERT_NO_FATAL_FAILURE(startWith({"--improper-logon"}));
    sendMemoText();
    EXPECT_EQ(statusLine(), "Sending Logon Again");
    EXPECT_EQ(pagesRecorded(), 0);
}
