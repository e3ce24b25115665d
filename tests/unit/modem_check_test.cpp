// `quillbeam carriers` checks the modem by its reset and initialisation,
// never by a dial: a call to the paging host costs a call.
#include <string>

#include "app/send_command.h"
#include "paging/host_call.h"
#include "paging/tone_pages.h"
#include "paging_fixture.h"

class ModemCheckTest : public PagingTest {};

TEST_F(ModemCheckTest, TheModemAnswersItsResetAndInitialisation)
{
    const struct {
        const char* name;
        bool answersInit;
        bool answered;
        const char* state;
    } cases[] = {
        {"answers", true, true, "the modem answers"},
        {"silent to its initialisation", false, false, "Modem not responding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both carriers work through the same modem, so each must report the same state for the
        // same replies.
        for (PageCarrier* carrier : {&tapModemCarrier(), &modemDialCarrier()}) {
            restartScript();
            expect("ATZ\r", "\r\nOK\r\n");
            // The reply is the command itself, as an echo, and then the numeric result 0. Without
            // this exchange the modem stays silent after its reset, and check() must still return,
            // with answered false.
            if (c.answersInit) expect(serialPort.modemInitCommand, std::string(serialPort.modemInitCommand) + "0\r");
            DeliveryContext context{statusLine};
            CarrierCheck checked;
            ASSERT_TRUE(run([&] { checked = carrier->check(context); }));
            EXPECT_EQ(checked.answered, c.answered);
            EXPECT_EQ(checked.state, c.state);
            // DT and DP are the tone and pulse forms of the dial command, so neither kind of call
            // was begun.
            EXPECT_EQ(modem.received().find(" DT"), std::string::npos);
            EXPECT_EQ(modem.received().find(" DP"), std::string::npos);
        }
    }
}

TEST_F(ModemCheckTest, CarriersWithoutTheFileChecksTheModemAlone)
{
    expectModemReady();
    int status = -1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(run([&] { status = checkCarriersCommand(); }));
    const std::string out = testing::internal::GetCapturedStdout();
    // Fetched only to end the capture; its text is not checked.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    // Only the start and the end of the output are compared, as the measured time between them
    // changes from run to run.
    EXPECT_EQ(out.rfind("NAME        \tADDRESS                     \tSTATE\tTIME\n"
                        "modem       \tmodem                       \tthe modem answers\t",
                        0),
              0u)
        << out;
    EXPECT_EQ(out.substr(out.size() - 4), " ms\n");
}
