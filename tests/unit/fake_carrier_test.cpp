// A new carrier plugs in with one route: the memo's Send, the queue and
// `quillbeam send` hand it their pages and read its outcomes as they do the
// modem's, and the log records what it took or refused.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/send_command.h"
#include "directory/directory.h"
#include "fake_carrier.h"
#include "harness.h"
#include "message/message_screen.h"
#include "queue/dispatch.h"
#include "queue_test_support.h"
#include "screen/screen.h"

namespace {

// Picks the outcome by recipient name, so one session can hold both a page taken and a page
// refused.
PageOutcome refusedForBob(const PageRequest& request)
{
    if (request.name == "Bob Ray") return {PageResult::refused, "Bob Ray: no such pager", {}};
    return {PageResult::sent, {}, "fake-1"};
}

}  // namespace

class NewCarrier : public HeadlessTest {
protected:
    void SetUp() override
    {
        // The harness is set up first; the route, settings and files below build on it.
        HeadlessTest::SetUp();
        // The route refers to this fixture's own fake, which therefore has to live as long as
        // pages may be sent.
        routePagerType(pagerAlpha, fake);
        settings.logEnabled = 1;
        copyField(settings.logDevice, "PAGER.LOG");
        // Both users have type 3, alpha, so both their pages take the route set above.
        writeFile("USER.IDX", "Ann ? Lee 5553456 3\r\nBob ? Ray 5554567 3\r\n");
        loadDirectory();
        fake.answer = refusedForBob;
    }
    std::vector<std::string> requested() const
    {
        // Joins the fields of each request with bars, so that one vector comparison checks content
        // and order and a failure prints readably.
        std::vector<std::string> seen;
        for (const PageRequest& r : fake.requests)
            seen.push_back(r.name + "|" + r.pagerNumber + "|" + r.pagerType + "|" + r.text + "|" +
                           std::to_string(r.message));
        return seen;
    }
    // Each record has the From line, "Pat", beside the recipient's name.
    size_t logRecords() { return countOfText(readFile("PAGER.LOG"), "    Pat "); }
    static size_t countOfText(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    FakeCarrier fake;
};

TEST_F(NewCarrier, TheMemoScreensSendHandsItThePages)
{
    // Two recipients are found by last name and an empty entry ends their list; then come the From
    // line, the text closed by Ctrl-Z, and F2 to send.
    type("lee\rray\r\r"
         "Pat\r"
         "Hi" +
         keys::CtrlZ + keys::F2);
    EXPECT_FALSE(run([] { messageScreen(4); }));  // back at the command keys
    // Both requests carry message number 0, since one memo goes to two people, and a single
    // session delivers them.
    EXPECT_EQ(requested(), (std::vector<std::string>{"Ann Lee|5553456|3|Hi|0", "Bob Ray|5554567|3|Hi|0"}));
    EXPECT_EQ(fake.sessionsBegun, 1);
    EXPECT_EQ(fake.sessionsEnded, 1);
    EXPECT_EQ(modem.received(), "");  // the modem is not made ready for a carrier without it
    EXPECT_EQ(trimmedRow(24), "Bob Ray has illegal ALPHA pager number");
    // The refused page is logged as well as the one taken.
    EXPECT_EQ(logRecords(), 2u);
}

TEST_F(NewCarrier, TheQueueHandsItEachDueEntryAsAMessageOfItsOwn)
{
    // At 9:30 the two entries for 9:00 are due and the one for 11:00 is not.
    setProgramClock(2026, 12, 16, 9, 30);
    queueFor(makeUser("Ann", "Lee", "5553456", pagerAlpha), 0x12, 0x16, 0x26, 9, 0, "am", "HELLO");
    queueFor(makeUser("Bob", "Ray", "5554567", pagerAlpha), 0x12, 0x16, 0x26, 9, 0, "am", "LUNCH");
    queueFor(makeUser("Cy", "Dee", "5550003", pagerAlpha), 0x12, 0x16, 0x26, 11, 0, "am", "later");
    ASSERT_TRUE(run([] { dispatchQueue("Pat"); }));
    // Unlike the memo's pages, these are numbered 0 and 1 within their shared session.
    EXPECT_EQ(requested(), (std::vector<std::string>{"Ann Lee|5553456|3|HELLO|0", "Bob Ray|5554567|3|LUNCH|1"}));
    EXPECT_EQ(fake.sessionsBegun, 1);
    // Bob's entry leaves the queue although its page was refused; a refusal does not keep it for
    // another try.
    EXPECT_EQ(queuedNames(), (std::vector<std::string>{"Cy"}));
    EXPECT_EQ(modem.received(), "");
    EXPECT_EQ(logRecords(), 2u);

    // A session that cannot begin carries nothing: the entries leave, unlogged.
    fake.notBegun = "the carrier is down";
    // Cy's entry counts as due at exactly 11:00. The request and log counts stay at 2, while the
    // queue ends up empty.
    setProgramClock(2026, 12, 16, 11, 0);
    ASSERT_TRUE(run([] { dispatchQueue("Pat"); }));
    EXPECT_EQ(fake.requests.size(), 2u);
    EXPECT_EQ(sendQueue.list, nullptr);
    EXPECT_EQ(logRecords(), 2u);
}

TEST_F(NewCarrier, QuillbeamSendHandsItThePagesAndExitsOnItsOutcomes)
{
    const struct {
        const char* name;
        std::vector<std::string> recipients;
        int status;
        std::string outcomes;  // on standard output
    } cases[] = {
        {"taken", {"lee"}, exitAllSent, "Ann Lee\t5553456\talpha\tsent\n"},
        {"one refused",
         {"lee", "ray"},
         exitSomeNotSent,
         "Ann Lee\t5553456\talpha\tsent\nBob Ray\t5554567\talpha\trefused\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake is shared by the cases, so the first case's request would otherwise be counted
        // in the second.
        fake.requests.clear();
        std::vector<std::string> args{"send", "-f", "Pat", "-m", "Hi"};
        args.insert(args.end(), c.recipients.begin(), c.recipients.end());
        const CommandLine line = parseCommandLine(args);
        int status = -1;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool returned = run([&] { status = sendFromCommandLine(line, {"Hi"}); });
        // Both captures are closed before the assertion, which would leave the test with them
        // still open if run had not returned.
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(returned);
        EXPECT_EQ(status, c.status);
        // Standard output holds only the tab-separated outcomes; the progress lines go to standard
        // error.
        EXPECT_EQ(out, c.outcomes);
        EXPECT_EQ(fake.requests.size(), c.recipients.size());
        EXPECT_NE(err.find(" Page Sent to Ann Lee\n"), std::string::npos) << err;
        EXPECT_EQ(modem.received(), "");
    }
}
