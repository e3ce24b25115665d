// carriers.conf's routes on the dispatcher: each recipient's page by the
// first carrier of its route, on to the next one on a technical failure but
// not on a refusal or a permanent failure, each carrier's session begun at
// most once a Send; a file that cannot be read sends nothing. Driven through
// the memo screen's Send, the queue and `quillbeam send`, with fake carriers
// standing for the file's and for the modem's.
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/send_command.h"
#include "directory/directory.h"
#include "directory/groups.h"
#include "fake_carrier.h"
#include "harness.h"
#include "message/message_screen.h"
#include "paging/send_message.h"
#include "paging/send_routes.h"
#include "queue/dispatch.h"
#include "queue_test_support.h"
#include "screen/screen.h"

namespace {

// Ann is on call, Bob has a route of his own, Cy's Numeric and Dot's Tone
// pager fit the pattern whose first carrier cannot be made.
constexpr const char* carriersConf = "# name   address\n"
                                     "office   snpp://snpp.example.net\n"
                                     "encoder  tap://192.0.2.3:64250\n"
                                     "dead     snpp://dead.example.net\n"
                                     "route group On Call: encoder office\n"
                                     "route user Bob Ray: office modem\n"
                                     "route pager 555000*: dead modem\n"
                                     "route default: modem\n";

// The names come in the order the carrier was asked, repeats kept, so comparing the list checks
// order and number as well as who. A request the fake answered with a failure or a refusal is in
// it too: the list tells who was tried, not who was reached.
std::vector<std::string> namesOf(const FakeCarrier& carrier)
{
    std::vector<std::string> names;
    for (const PageRequest& r : carrier.requests) names.push_back(r.name);
    return names;
}

using Names = std::vector<std::string>;

// The carriers a case scripts: two of the file's and the modem's Alpha carrier.
struct Fakes {
    // References, so a script that sets an answer changes the fixture's own carriers and not
    // copies of them.
    FakeCarrier& encoder;
    FakeCarrier& office;
    FakeCarrier& modem;
};

}  // namespace

// Every test starts from the same four users, one group and the routes above. The fakes record
// what they were asked, so a test scripts an answer, sends by one of the three ways in, then reads
// back who went where.
class CarrierRoutesTest : public HeadlessTest {
protected:
    // The index files are written before the two loads that read them. The base fixture is set up
    // first, since the files and the modem belong to its surroundings.
    void SetUp() override
    {
        HeadlessTest::SetUp();
        // Pages for Alpha pagers by the modem land in modemAlpha; those for Numeric and Tone
        // pagers, which it dials, land in modemDial.
        routeModemFakes(modemAlpha, modemDial);
        // The last figure of a record is the pager type: 3 Alpha, 2 Numeric, 1 Tone. Ann and Bob
        // are therefore Alpha, and both numbers starting with 555000 match the pager pattern.
        writeFile("USER.IDX",
                  "Ann ? Lee 5553456 3\r\nBob ? Ray 5554567 3\r\nCy ? Dee 5550003 2\r\nDot ? Fay 5550004 1\r\n");
        writeFile("group.idx", "~On Call\r\nAnn Lee\r\n");
        writeFile("carriers.conf", carriersConf);
        loadDirectory();
        loadGroups();
        // The warning about passwords is shown once a run, and the tests of one program share that
        // run, so what an earlier test has shown must be forgotten.
        forgetCarriersWarning();
        // A carrier is made only for a name in the map. The routes also name "dead", which is left
        // out, so it stands for a carrier that cannot be made.
        makeFakeCarriers(fakes);
    }
    void TearDown() override
    {
        // An empty maker takes the place of this test's, because the fakes are members of the
        // fixture and are gone after it.
        setCarrierMaker({});
        HeadlessTest::TearDown();
    }

    // `quillbeam send` with the arguments after "send"; its status, standard output and error.
    struct SendRun {
        // Stays at -1 if the command does not return, so a run cut short is not taken for one that
        // succeeded.
        int status = -1;
        std::string out, err;
    };
    // Runs the whole command path, from parsing to exit status, without a process of its own.
    // Sender and message are the same for every run, so a test gives only the recipients and
    // options it is about.
    SendRun send(std::vector<std::string> args)
    {
        // Put in front, so the caller's options and recipients follow the fixed ones just as on a
        // command line.
        args.insert(args.begin(), {"send", "-f", "Pat", "-m", "Hi"});
        const CommandLine line = parseCommandLine(args);
        SendRun result;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // run() tells whether the body came to its end, while the status is carried out through
        // the captured result.
        const bool returned = run([&] { result.status = sendFromCommandLine(line, {"Hi"}); });
        // Both captures are closed before the check below, so a failure it reports is not
        // swallowed, and so that the next send() can capture again: the test library allows one
        // capture of each stream at a time.
        result.out = testing::internal::GetCapturedStdout();
        result.err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(returned);
        return result;
    }

    // A test may assign a fresh FakeCarrier to one of these at any time. The object stays where it
    // is, so the pointers in the map below remain good.
    FakeCarrier office, encoder, modemAlpha, modemDial;
    std::map<std::string, FakeCarrier*> fakes{{"office", &office}, {"encoder", &encoder}};
};

// One Send to four recipients passes through four kinds of route: by group, by user, and by pager
// pattern with a Numeric and with a Tone pager.
TEST_F(CarrierRoutesTest, TheMemoScreensSendTakesEachRecipientsRoute)
{
    keepStatusHistory();
    // Four recipients by last name, an empty line to end the list, the sender, then the text.
    // Ctrl-Z ends the text and F2 sends.
    type("lee\rray\rdee\rfay\r\r"
         "Pat\r"
         "Hi" +
         keys::CtrlZ + keys::F2);
    EXPECT_FALSE(run([] { messageScreen(4); }));
    EXPECT_EQ(namesOf(encoder), Names{"Ann Lee"});  // by group, before the default
    EXPECT_EQ(namesOf(office), Names{"Bob Ray"});   // by user
    // Cy's first carrier cannot be made: the modem's dial takes the page; a
    // Tone pager goes by the modem alone.
    EXPECT_EQ(namesOf(modemDial), (Names{"Cy Dee", "Dot Fay"}));
    EXPECT_EQ(namesOf(modemAlpha), Names{});
    EXPECT_EQ(trimmedRow(24), "Page Sent to Dot Fay");  // the modem is named nowhere
    // The harness's modem hears nothing, since the fakes take the place of both of its carriers.
    EXPECT_EQ(modem.received(), "");
}

TEST_F(CarrierRoutesTest, TheStatusLineNamesTheCarrierAPageWentBy)
{
    type("lee\r\r"
         "Pat\r"
         "Hi" +
         keys::CtrlZ + keys::F2);
    EXPECT_FALSE(run([] { messageScreen(4); }));
    // Ann's page goes by a carrier of the file, so its name follows hers; a page by the modem has
    // no such ending.
    EXPECT_EQ(trimmedRow(24), "Page Sent to Ann Lee by encoder");
}

// Each case sends to Ann and then Bob, whose routes share the office. What happens to the office
// on Ann's page therefore decides what Bob's page finds there.
TEST_F(CarrierRoutesTest, AFailureFallsBackAlongTheRouteARefusalDoesNot)
{
    // Ann: encoder then office; Bob: office then the modem.
    const struct {
        const char* name;
        // Called after the fakes are made new and before the send. The argument is const, yet its
        // members are references, so the carriers behind them can still be changed.
        std::function<void(const Fakes&)> script;
        // The whole standard output: a line for each recipient with name, number, pager type and
        // final result, parted by tabs. A carrier tried on the way leaves no line of its own.
        std::string out;
        Names byEncoder, byOffice, byModem;
        // An attempt to begin counts even when it fails, so this is 1 also in the case where the
        // office cannot connect.
        int officeSessions;
    } cases[] = {
        {"all taken",
         [](const Fakes&) {},
         "Ann Lee\t5553456\talpha\tsent\nBob Ray\t5554567\talpha\tsent\n",
         {"Ann Lee"},
         {"Bob Ray"},
         {},
         1},
        {"a failure goes on to the next carrier, on the session already open",
         [](const Fakes& f) { f.encoder.answer = FakeCarrier::failing("421 try later"); },
         "Ann Lee\t5553456\talpha\tsent\nBob Ray\t5554567\talpha\tsent\n",
         {"Ann Lee"},
         {"Ann Lee", "Bob Ray"},
         {},
         1},
        {"a refusal is the pager's answer",
         [](const Fakes& f) { f.encoder.answer = FakeCarrier::refusing("550 no such pager"); },
         "Ann Lee\t5553456\talpha\trefused\nBob Ray\t5554567\talpha\tsent\n",
         {"Ann Lee"},
         {"Bob Ray"},
         {},
         1},
        {"a permanent failure ends the route",
         [](const Fakes& f) { f.encoder.answer = FakeCarrier::failing("bad request", true); },
         "Ann Lee\t5553456\talpha\tfailed\nBob Ray\t5554567\talpha\tsent\n",
         {"Ann Lee"},
         {"Bob Ray"},
         {},
         1},
        {"a session that cannot begin is not tried again: its pages go on",
         [](const Fakes& f) {
             f.encoder.answer = FakeCarrier::failing("421 try later");
             // Ann fails at the encoder, then the office cannot begin, and her route is at its
             // end: failed. Bob's route starts at the office, which is passed over without a
             // second attempt, so the modem takes his page. The office sees no request at all.
             f.office.notBegun = "cannot connect";
         },
         "Ann Lee\t5553456\talpha\tfailed\nBob Ray\t5554567\talpha\tsent\n",
         {"Ann Lee"},
         {},
         {"Bob Ray"},
         1},
        {"a session that ends under way carries no more: its pages go on",
         [](const Fakes& f) {
             f.encoder.answer = FakeCarrier::failing("421 try later");
             // The office takes Ann's page after the encoder's failure, and its session ends with
             // that one. Bob is next, but no new session is begun for him, so his page goes on to
             // the modem.
             f.office.closesAfter = 1;
         },
         "Ann Lee\t5553456\talpha\tsent\nBob Ray\t5554567\talpha\tsent\n",
         {"Ann Lee"},
         {"Ann Lee"},
         {"Bob Ray"},
         1},
        {"the last carrier's failure stands",
         [](const Fakes& f) {
             f.office.answer = FakeCarrier::failing("421 try later");
             // Bob is tried at the office and then at the modem, the end of his route, so the
             // modem's failure is his result. Ann is not touched by it: the encoder took her page
             // at once.
             f.modem.answer = FakeCarrier::failing("NO CARRIER");
         },
         "Ann Lee\t5553456\talpha\tsent\nBob Ray\t5554567\talpha\tfailed\n",
         {"Ann Lee"},
         {"Bob Ray"},
         {"Bob Ray"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers, requests and session counts of the case before must not reach this one.
        // modemDial needs no reset, as both recipients have Alpha pagers.
        for (FakeCarrier* fake : {&office, &encoder, &modemAlpha}) *fake = FakeCarrier();
        // The order is that of the members of Fakes, encoder first, and not that of the loop
        // above. All three are of one type, so the compiler would not notice a swap.
        c.script({encoder, office, modemAlpha});
        const SendRun result = send({"lee", "ray"});
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(namesOf(encoder), c.byEncoder);
        EXPECT_EQ(namesOf(office), c.byOffice);
        EXPECT_EQ(namesOf(modemAlpha), c.byModem);
        EXPECT_EQ(office.sessionsBegun, c.officeSessions);
        // Each beginning has its end, also when the session could not begin or closed under way.
        EXPECT_EQ(office.sessionsEnded, office.sessionsBegun);
        EXPECT_LE(encoder.sessionsBegun, 1);
        // An upper bound and not an exact count, because in four of the seven cases no page gets
        // as far as the modem.
        EXPECT_LE(modemAlpha.sessionsBegun, 1);
    }
}

// Ed is in Ann's group and is sent to after Bob, so the encoder is needed again after pages have
// gone by other carriers. A session closed too early or begun anew would show in the counts.
TEST_F(CarrierRoutesTest, EachCarriersSessionIsBegunOnceASend)
{
    // Ann falls back from the encoder to the office, whose session is still
    // open for Bob; Bob falls back to the modem.
    writeFile("USER.IDX", "Ann ? Lee 5553456 3\r\nBob ? Ray 5554567 3\r\nEd ? Roe 5554568 3\r\n");
    writeFile("group.idx", "~On Call\r\nAnn Lee\r\nEd Roe\r\n");
    // The answer depends on the recipient: the carrier fails Ann and later takes Ed in the same
    // session. A technical failure of one page does not by itself rule the carrier out for the
    // next.
    encoder.answer = [](const PageRequest& r) {
        if (r.name == "Ann Lee") return PageOutcome{PageResult::failed, "connection lost", {}};
        return PageOutcome{PageResult::sent, {}, {}};
    };
    // Here the office takes Ann's page, passed on from the encoder, and fails Bob's, which moves
    // to the modem.
    office.answer = [](const PageRequest& r) {
        if (r.name == "Bob Ray") return PageOutcome{PageResult::failed, "554 try later", {}};
        return PageOutcome{PageResult::sent, {}, {}};
    };
    const SendRun result = send({"lee", "ray", "roe"});
    // Two tries failed on the way, but each recipient was reached in the end, and only the final
    // results count for the status.
    EXPECT_EQ(result.status, exitAllSent) << result.err;
    EXPECT_EQ(namesOf(encoder), (Names{"Ann Lee", "Ed Roe"}));
    EXPECT_EQ(namesOf(office), (Names{"Ann Lee", "Bob Ray"}));
    EXPECT_EQ(namesOf(modemAlpha), Names{"Bob Ray"});
    for (const FakeCarrier* fake : {&encoder, &office, &modemAlpha}) {
        EXPECT_EQ(fake->sessionsBegun, 1);
        EXPECT_EQ(fake->sessionsEnded, 1);
    }
    // The newline is part of the match, so the line must end right there: after the carrier's name
    // for Ann, and after Bob's own name, since the modem is not named.
    EXPECT_NE(result.err.find(" Page Sent to Ann Lee by office\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" Page Sent to Bob Ray\n"), std::string::npos) << result.err;
}

// The option sets every route aside: Ann would start at the encoder by her group, yet both pages
// go by the office.
TEST_F(CarrierRoutesTest, ViaForcesOneCarrier)
{
    SendRun result = send({"--via", "office", "lee", "ray"});
    EXPECT_EQ(result.status, exitAllSent) << result.err;
    EXPECT_EQ(namesOf(office), (Names{"Ann Lee", "Bob Ray"}));
    EXPECT_EQ(namesOf(encoder), Names{});

    // No fall-back from a carrier forced.
    office = FakeCarrier();
    office.answer = FakeCarrier::failing("421 try later");
    result = send({"--via", "office", "ray"});
    // Bob's own route would go on from the office to the modem; with the carrier forced, the
    // failure is final.
    EXPECT_EQ(result.status, exitSomeNotSent);
    EXPECT_EQ(namesOf(modemAlpha), Names{});

    // A name that the file does not declare is an error of usage, and the message repeats the
    // name.
    result = send({"--via", "nowhere", "lee"});
    EXPECT_EQ(result.status, exitUsage);
    EXPECT_NE(result.err.find("no carrier nowhere in carriers.conf"), std::string::npos) << result.err;
}

// One bad line stops all sending, even for Ann, whose own route has nothing wrong in it. The same
// file is tried through all three ways in.
TEST_F(CarrierRoutesTest, ACarriersFileInErrorSendsNothing)
{
    // The common text has eight lines, so the two added are 9 and 10: an address of an unknown
    // scheme and a route to a carrier that is not declared. Both must be reported, not just the
    // first.
    writeFile("carriers.conf", std::string(carriersConf) + "office2 ftp://x\nroute user Cy Dee: nowhere\n");
    const std::string before = readFile("carriers.conf");

    const SendRun result = send({"lee"});
    EXPECT_EQ(result.status, exitUsage);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("quillbeam: carriers.conf line 9: expected"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("quillbeam: carriers.conf line 10: expected a carrier declared in this file"),
              std::string::npos)
        << result.err;

    // The memo's Send names the first error and sends nothing.
    type("lee\r\r"
         "Pat\r"
         "Hi" +
         keys::CtrlZ + keys::F2);
    EXPECT_FALSE(run([] { messageScreen(4); }));
    // rfind from position 0 finds only a match at the very start, so this asks whether the status
    // line begins with the text.
    EXPECT_EQ(trimmedRow(24).rfind("carriers.conf line 9: expected", 0), 0u) << trimmedRow(24);

    // The queue keeps its due entries until the file is mended.
    setProgramClock(2026, 12, 16, 9, 30);
    // The date is given as hex digits that read like decimal ones, 12/16/26, the day set on the
    // clock. At 9:00 am the entry has been due for half an hour.
    queueFor(makeUser("Ann", "Lee", "5553456", pagerAlpha), 0x12, 0x16, 0x26, 9, 0, "am", "HELLO");
    ASSERT_TRUE(run([] { dispatchQueue("Pat"); }));
    EXPECT_EQ(queuedNames(), Names{"Ann"});
    // The fakes are not reset in this test, so the zeros cover the command, the memo screen and
    // the queue together.
    for (const FakeCarrier* fake : {&encoder, &office, &modemAlpha}) EXPECT_EQ(fake->requests.size(), 0u);
    EXPECT_EQ(readFile("carriers.conf"), before);  // never rewritten
}

// The queue shares sessions like the other ways of sending: Ann's page falls back to the office,
// and Bob's follows in that same session.
TEST_F(CarrierRoutesTest, TheQueueTakesEachEntrysRoute)
{
    setProgramClock(2026, 12, 16, 9, 30);
    encoder.answer = FakeCarrier::failing("connection lost");
    queueFor(makeUser("Ann", "Lee", "5553456", pagerAlpha), 0x12, 0x16, 0x26, 9, 0, "am", "HELLO");
    queueFor(makeUser("Bob", "Ray", "5554567", pagerAlpha), 0x12, 0x16, 0x26, 9, 0, "am", "LUNCH");
    ASSERT_TRUE(run([] { dispatchQueue("Pat"); }));
    EXPECT_EQ(namesOf(encoder), Names{"Ann Lee"});
    EXPECT_EQ(namesOf(office), (Names{"Ann Lee", "Bob Ray"}));  // Ann's copy is in the On Call group
    EXPECT_EQ(office.sessionsBegun, 1);
    // Both entries have left the queue, Ann's too, although it was her second carrier that took
    // it.
    EXPECT_EQ(sendQueue.list, nullptr);
}

// With no file there is no route by group or user, so Ann and Bob both go by the modem, though
// SetUp's file would have sent them elsewhere.
TEST_F(CarrierRoutesTest, WithoutTheFileEveryPageGoesByItsPagerTypesCarrier)
{
    std::remove("carriers.conf");
    const SendRun result = send({"lee", "ray"});
    EXPECT_EQ(result.status, exitAllSent);
    EXPECT_EQ(namesOf(modemAlpha), (Names{"Ann Lee", "Bob Ray"}));
    EXPECT_EQ(namesOf(office), Names{});
    EXPECT_NE(result.err.find(" Page Sent to Ann Lee\n"), std::string::npos) << result.err;
}

// The built-in modem is checked along with the carriers of the file, though no case declares it,
// and it comes first in the table.
TEST_F(CarrierRoutesTest, CarriersChecksEachCarrierAndExitsOnTheirAnswers)
{
    const struct {
        const char* name;
        std::string conf;
        bool officeAnswers;
        // 0 when all answer, 1 when a carrier does not answer or cannot be made, 2 when the file
        // is in error.
        int status;
        std::string table;
    } cases[] = {
        {"all answer", "office snpp://snpp.example.net\n", true, 0,
         "NAME        \tADDRESS                     \tSTATE\tTIME\n"
         "modem       \tmodem                       \tanswers\t0 ms\n"
         "office      \tsnpp://snpp.example.net:444 \tanswers\t0 ms\n"},
        {"one does not", "office snpp://snpp.example.net\n", false, 1,
         "NAME        \tADDRESS                     \tSTATE\tTIME\n"
         "modem       \tmodem                       \tanswers\t0 ms\n"
         "office      \tsnpp://snpp.example.net:444 \t421 closing\t-\n"},
        {"one cannot be made", "gone tap://192.0.2.3:64250 password=s3cret\n", true, 1,
         "NAME        \tADDRESS                     \tSTATE\tTIME\n"
         "modem       \tmodem                       \tanswers\t0 ms\n"
         "gone        \ttap://192.0.2.3:64250       \tcannot connect\t-\n"},
        {"a file in error", "office nowhere\n", true, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("carriers.conf", c.conf);
        office = FakeCarrier();
        // The text of the answer goes into the STATE column, and a dash takes the place of the
        // time.
        if (!c.officeAnswers) office.checked = {false, "421 closing"};
        int status = -1;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(run([&] { status = checkCarriersCommand(); }));
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << err;
        EXPECT_EQ(out, c.table);
        // Only the case with a password option can fail this; it looks for the value in both
        // streams.
        EXPECT_EQ(out.find("s3cret"), std::string::npos);
        EXPECT_EQ(err.find("s3cret"), std::string::npos);
    }
    // modemAlpha is not reset in the loop, so this is the sum over four cases: one check in each
    // of the first three, none for the file in error.
    EXPECT_EQ(modemAlpha.checks, 3);
}

// The warning goes with the sending and does not stop it. The command and the screen word it
// differently, but neither shows the password.
TEST_F(CarrierRoutesTest, APasswordOthersMayReadIsWarnedOfNeverShown)
{
    writeFile("carriers.conf", std::string(carriersConf) + "desk snpp://desk.example.net login=desk:s3cret\n");
    // Set outright, so the test does not depend on the umask or on the mode the file had before.
    ASSERT_EQ(chmod("carriers.conf", 0644), 0);
    const std::string warning =
        "WARNING: carriers.conf holds passwords and may be read by group or others; chmod 600 carriers.conf";

    const SendRun result = send({"lee"});
    EXPECT_EQ(result.status, exitAllSent);
    EXPECT_NE(result.err.find("quillbeam: " + warning + "\n"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("s3cret"), std::string::npos);

    // The full-screen program shows it once a run, on the status line.
    keepStatusHistory();
    // Two sends in one run must give one warning between them. The command's warning on standard
    // error, given just before, does not use up the one due on the screen.
    for (int send = 0; send < 2; ++send) {
        type("lee\r\r"
             "Pat\r"
             "Hi" +
             keys::CtrlZ + keys::F2);
        EXPECT_FALSE(run([] { messageScreen(4); }));
    }
    const std::string shown = "WARNING: carriers.conf holds passwords others may read; chmod 600 it";
    // The whole history is searched, since later messages overwrite the status line. The
    // comparison is with the full text.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), shown), 1) << testing::PrintToString(statuses);
    EXPECT_EQ(encoder.requests.size(), 3u);  // one by `send`, two by the screen
}
