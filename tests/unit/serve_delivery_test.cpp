// The gateway's pages go by carriers.conf's routes, as `quillbeam send`'s
// do: a SEND by the recipient's route, on to the next carrier on a
// technical failure, the sending carrier named on the log line, and DATA's
// limit the smallest maxlen= on the route. Without the file, by pager type.
// Clients are socket pairs handed to the server; the carriers are fakes.
#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/serve_delivery.h"
#include "directory/directory.h"
#include "directory/groups.h"
#include "fake_carrier.h"
#include "gateway/gateway_server.h"
#include "harness.h"
#include "paging/routes.h"
#include "platform/clock.h"
#include "platform/tcp.h"

namespace {

// Lee is on call; Ray has no route of his own.
constexpr const char* carriersConf = "office   snpp://snpp.example.net maxlen=20\n"
                                     "encoder  tap://192.0.2.3:64250\n"
                                     "route group On Call: encoder office\n"
                                     "route default: modem\n";

using Names = std::vector<std::string>;

// Lists whom the carrier was asked to page, in order. A request is recorded even when the carrier
// answers with a failure, so these are attempts and not deliveries.
Names namesOf(const FakeCarrier& carrier)
{
    Names names;
    for (const PageRequest& r : carrier.requests) names.push_back(r.name);
    return names;
}

// References, so that a case's script changes the fixture's own carriers and not copies of them.
struct Fakes {
    FakeCarrier& encoder;
    FakeCarrier& office;
    FakeCarrier& modem;
};

// One SEND and its expected outcome: who was tried on which carrier, what the client hears and
// what is logged. An empty name list means that the carrier must not have been given the page.
struct RouteCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    bool withFile;
    const char* pager;  // PAGE's argument
    // Sets up the carriers' answers; null leaves them at their defaults.
    std::function<void(Fakes&)> script;
    const char* reply;  // the start of SEND's reply
    Names byEncoder, byOffice, byModem;
    // Compared as a whole line. A carrier named in the file appears as "by encoder"; the modem's
    // pages end at "sent".
    const char* logLine;
};

// GoogleTest finds this by the argument's type and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

class ServeDeliveryTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        routeModemFakes(modemAlpha, modemDial);
        writeFile("USER.IDX", "Ann ? Lee 5553456 3\r\nBob ? Ray 5554567 3\r\n");
        writeFile("group.idx", "~On Call\r\nAnn Lee\r\n");
        // The index files must be on disk before the two loads, which is why they are written
        // first.
        loadDirectory();
        loadGroups();
        makeFakeCarriers(fakes);
        options.log = [this](const std::string& line) { logged.push_back(line); };
    }
    void TearDown() override
    {
        // The fakes are members of this fixture and die with it, so the carrier maker is reset
        // before a later test could reach them.
        setCarrierMaker({});
        HeadlessTest::TearDown();
    }

    // The client's exchange with a gateway in front of the directory: what it heard.
    std::string exchange(DirectoryDelivery& delivery, const std::string& commands)
    {
        // Each exchange has a server of its own, while the delivery comes from the caller and
        // lives on across exchanges.
        GatewayServer server(delivery, nullptr, options);
        int fds[2];
        // Non-blocking, so that the read loop below ends when nothing is left instead of hanging.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        // Closes the client's end on return. The other end goes to the server, so each descriptor
        // has one owner.
        SocketFd ours(fds[1]);
        server.adopt(SocketFd(fds[0]), *parseIpAddress("127.0.0.1"), "client");
        // The whole script is sent before the server takes a step; it waits in the socket and is
        // read from there as a client's pipelined commands.
        EXPECT_EQ(tcpSend(fds[1], commands), static_cast<int>(commands.size()));
        // Steps on until the deadline instead of stopping at the first reply, because a SEND is
        // answered only after its pages are through.
        const int64_t end = monotonicMs() + 2000;
        while (monotonicMs() < end) server.step(end);
        std::string got;
        char buffer[512];
        for (TcpReceived r = tcpReceive(fds[1], buffer, sizeof buffer); r.count > 0;
             r = tcpReceive(fds[1], buffer, sizeof buffer))
            got.append(buffer, static_cast<size_t>(r.count));
        return got;
    }

    bool loggedLine(const std::string& line) const
    {
        return std::find(logged.begin(), logged.end(), line) != logged.end();
    }

    FakeCarrier office, encoder, modemAlpha, modemDial;
    // The keys are the carrier names used in carriersConf. The modem has no entry, since its two
    // fakes are put in place separately in SetUp.
    std::map<std::string, FakeCarrier*> fakes{{"office", &office}, {"encoder", &encoder}};
    GatewayOptions options;
    std::vector<std::string> logged;
};

class ServeRoutes : public ServeDeliveryTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ServeRoutes, SendGoesByTheRecipientsRoute)
{
    const RouteCase& c = GetParam();
    // The file has to exist before loadCarriersFile runs below, as the delivery is built from what
    // that returns.
    if (c.withFile) writeFile("carriers.conf", carriersConf);
    Fakes scripted{encoder, office, modemAlpha};
    // Calling an empty std::function throws, hence the test.
    if (c.script) c.script(scripted);
    DirectoryDelivery delivery(loadCarriersFile());
    const std::string heard = exchange(delivery, std::string("PAGE ") + c.pager + "\r\nMESS boiler\r\nSEND\r\n");
    // The line break in front ties the code to the start of a reply line, so digits inside another
    // reply's text do not count.
    EXPECT_NE(heard.find(std::string("\r\n") + c.reply), std::string::npos) << heard;
    EXPECT_EQ(namesOf(encoder), c.byEncoder);
    EXPECT_EQ(namesOf(office), c.byOffice);
    EXPECT_EQ(namesOf(modemAlpha), c.byModem);
    EXPECT_TRUE(loggedLine(c.logLine)) << testing::PrintToString(logged);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ServeRoutes,
    ::testing::Values(
        RouteCase{"OnCallByTheGroupsFirstCarrier", true, "lee", nullptr, "250 ", {"Ann Lee"}, {}, {},
                  "client: page to lee sent by encoder"},
        RouteCase{"AFailureFallsBackToTheNextCarrier", true, "lee",
                  [](Fakes& f) { f.encoder.answer = FakeCarrier::failing("host down"); }, "250 ", {"Ann Lee"},
                  {"Ann Lee"}, {}, "client: page to lee sent by office"},
        RouteCase{"ARefusalGoesNoFurther", true, "lee",
                  [](Fakes& f) { f.encoder.answer = FakeCarrier::refusing("no such pager"); }, "550 ", {"Ann Lee"},
                  {}, {}, "client: page to lee refused: no such pager"},
        RouteCase{"TheLastCarriersFailureStands", true, "lee",
                  [](Fakes& f) {
                      // The encoder takes the page and then fails, so it has a request on record.
                      // The office carrier never gets its session started, so it has none, and its
                      // reason is the one reported because it was tried last.
                      f.encoder.answer = FakeCarrier::failing("host down");
                      f.office.notBegun = "connection refused";
                  },
                  "554 ", {"Ann Lee"}, {}, {}, "client: page to lee failed: connection refused"},
        RouteCase{"TheDefaultRouteTakesTheModem", true, "ray", nullptr, "250 ", {}, {}, {"Bob Ray"},
                  "client: page to ray sent"},
        RouteCase{"WithoutTheFileByPagerType", false, "lee", nullptr, "250 ", {}, {}, {"Ann Lee"},
                  "client: page to lee sent"}),
    [](const ::testing::TestParamInfo<RouteCase>& test) { return std::string(test.param.name); });
// clang-format on

TEST_F(ServeDeliveryTest, DataTakesNoMoreThanTheSmallestMaxlenOnTheRoute)
{
    writeFile("carriers.conf", carriersConf);
    DirectoryDelivery routed(loadCarriersFile());
    EXPECT_EQ(routed.resolveRecipient("lee").textLimit, 20u);   // office's maxlen=20 is on her route
    EXPECT_EQ(routed.resolveRecipient("ray").textLimit, 239u);  // the modem alone: the memo's limit
    EXPECT_FALSE(routed.resolveRecipient("nobody").known);
    // The text is 10 + 1 + 10 = 21 characters, one over the limit of 20. The encoder comes first
    // on the route and sets no limit, yet the text is refused because the page might fall back to
    // the office carrier.
    const std::string heard = exchange(routed, "PAGE lee\r\nDATA\r\n0123456789 0123456789\r\n.\r\n");
    EXPECT_NE(heard.find("\r\n550 ERROR, Message too long (20 characters"), std::string::npos) << heard;
    // The refusal comes at DATA, before any carrier is involved.
    EXPECT_TRUE(encoder.requests.empty());
}

TEST_F(ServeDeliveryTest, TheModemIsOpenedOnlyForARouteThatTakesItAndWhenItCannotBeOnlyItsPagesFail)
{
    writeFile("carriers.conf", carriersConf);
    // Marks both fakes as carriers that need the serial port. The bare `modem` further down is the
    // scripted peer on that port, whose opens are counted.
    modemAlpha.modem = modemDial.modem = true;
    DirectoryDelivery delivery(loadCarriersFile());
    EXPECT_NE(exchange(delivery, "PAGE lee\r\nMESS boiler\r\nSEND\r\n").find("\r\n250 "), std::string::npos);
    EXPECT_EQ(modem.opens, 0) << "Lee's route has no modem";
    // Forgets the first exchange's page, so that the later check sees only what the second one
    // sent.
    encoder.requests.clear();
    modem.openFailure = "No such device";
    // Two recipients in one SEND, on different routes. Lee's page goes out although the port
    // cannot be opened for Ray's, yet the client hears 554 because one of the two failed. The log
    // tells them apart.
    const std::string heard = exchange(delivery, "PAGE lee\r\nPAGE ray\r\nMESS boiler\r\nSEND\r\n");
    EXPECT_NE(heard.find("\r\n554 "), std::string::npos) << heard;
    EXPECT_EQ(namesOf(encoder), Names{"Ann Lee"});
    EXPECT_TRUE(modemAlpha.requests.empty());
    EXPECT_TRUE(loggedLine("client: page to lee sent by encoder")) << testing::PrintToString(logged);
    // Only the start is compared; the reason that follows is left open.
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
        return line.starts_with("client: page to ray failed: ");
    })) << testing::PrintToString(logged);
}

namespace {

// Two clients: the first's SEND starts a batch; the second's commands come
// at the nth time the carrier's session is at `when`.
struct JoinCase {
    const char* name;
    bool withFile;  // lee's pages by the encoder; without the file all by the modem's Alpha carrier
    const char* first;
    const char* second;
    // Together with nth this picks the moment of the second SEND: while the call is being set up,
    // while a page is being sent or while the session ends.
    FakeCarrier::Step when;
    int nth;
    std::function<void(FakeCarrier&)> script;
    // Calls begun, counting those that fail. One means that the second SEND joined the open
    // session; two means that it came too late for it, or that the first call never got through.
    int sessions;
    // In the priority case Lee's page is under way and Cy's is waiting when Ray's arrives at level
    // 0, so the order is Lee, Ray, Cy.
    Names delivered;  // by the carrier, in order
    const char* firstHears;
    const char* secondHears;
};

void PrintTo(const JoinCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

class ServeJoins : public ServeDeliveryTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(ServeJoins, ASendWhileASessionIsOpenGoesOnItOthersOnANewOne)
{
    const JoinCase& c = GetParam();
    // Replaces the fixture's directory with one that adds Cy, and must be loaded again to take
    // effect. The priority case needs a third recipient to be waiting.
    writeFile("USER.IDX", "Ann ? Lee 5553456 3\r\nBob ? Ray 5554567 3\r\nCy ? Day 5555678 3\r\n");
    loadDirectory();
    if (c.withFile) writeFile("carriers.conf", carriersConf);
    // The one carrier that the case observes; the script, the hook and the final checks all work
    // on it.
    FakeCarrier& carrier = c.withFile ? encoder : modemAlpha;
    if (c.script) c.script(carrier);
    DirectoryDelivery delivery(loadCarriersFile());
    GatewayServer server(delivery, nullptr, options);
    // For each client, index 0 is the server's end and index 1 the test's.
    int ends[2][2];
    // Owns the clients' ends until the test is over; a client closed earlier could not be read at
    // the end.
    std::vector<SocketFd> ours;
    for (auto& pair : ends) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
        ours.emplace_back(pair[1]);
        server.adopt(SocketFd(pair[0]), *parseIpAddress("127.0.0.1"), "client");
    }
    const std::string second = c.second;
    int seen = 0;
    // Makes every step of a session take a second, so that the server has time to read the second
    // client's commands while the session is still going.
    carrier.stepMs = 1000;
    // A carrier that could not be called answers again from the second client's SEND on.
    carrier.meanwhile = [&](FakeCarrier::Step step) {
        // The order of the two conditions matters: seen goes up only at steps of the wanted kind.
        // It passes nth just once, so the second client sends just once.
        if (step != c.when || ++seen != c.nth) return;
        // Sent from inside the carrier's step, which puts the commands in the server's socket at a
        // known point of the session rather than at a guessed time.
        ASSERT_EQ(tcpSend(ends[1][1], second), static_cast<int>(second.size()));
        carrier.notBegun.clear();
    };
    const std::string first = c.first;
    ASSERT_EQ(tcpSend(ends[0][1], first), static_cast<int>(first.size()));
    // Thirty seconds leave room for two full sessions at a second a step.
    const int64_t end = monotonicMs() + 30 * 1000;
    while (monotonicMs() < end) server.step(end);
    // At least nth, not exactly: a joined page is a further page step, so seen can reach 2 where
    // nth is 1.
    EXPECT_EQ(seen >= c.nth, true) << "the second client never sent";
    EXPECT_EQ(carrier.sessionsBegun, c.sessions);
    EXPECT_EQ(namesOf(carrier), c.delivered);
    // Each client must hear its own outcome even when both pages shared a session. After a failed
    // first call one hears 554 and the other 250.
    for (int client = 0; client < 2; ++client) {
        std::string heard;
        char buffer[512];
        for (TcpReceived r = tcpReceive(ends[client][1], buffer, sizeof buffer); r.count > 0;
             r = tcpReceive(ends[client][1], buffer, sizeof buffer))
            heard.append(buffer, static_cast<size_t>(r.count));
        const std::string expected = client == 0 ? c.firstHears : c.secondHears;
        EXPECT_NE(heard.find("\r\n" + expected), std::string::npos) << "client " << client << ": " << heard;
    }
}

using Step = FakeCarrier::Step;
// Both scripts are complete transactions ending in SEND, so either can start a session or join
// one.
constexpr const char* leeSends = "PAGE lee\r\nMESS one\r\nSEND\r\n";
constexpr const char* raySends = "PAGE ray\r\nMESS two\r\nSEND\r\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ServeJoins,
    ::testing::Values(
        JoinCase{"WhileTheCallIsUp", false, leeSends, raySends, Step::page, 1, nullptr, 1,
                 {"Ann Lee", "Bob Ray"}, "250 Message Sent", "250 Message Sent"},
        JoinCase{"WhileTheCallIsSetUp", false, leeSends, raySends, Step::begin, 1, nullptr, 1,
                 {"Ann Lee", "Bob Ray"}, "250 Message Sent", "250 Message Sent"},
        JoinCase{"ByTheFilesRouteOnTheNamedCarriersSession", true, leeSends, "PAGE On Call\r\nMESS two\r\nSEND\r\n",
                 Step::page, 1, nullptr, 1, {"Ann Lee", "Ann Lee"}, "250 Message Sent", "250 Message Sent"},
        JoinCase{"Level0GoesBeforeThePagesNotYetSent", false, "PAGE lee\r\nPAGE cy\r\nMESS one\r\nSEND\r\n",
                 "LEVE 0\r\nPAGE ray\r\nMESS two\r\nSEND\r\n", Step::page, 1, nullptr, 1,
                 {"Ann Lee", "Bob Ray", "Cy Day"}, "250 Message Sent", "250 Message Sent"},
        JoinCase{"WhileTheSessionEndsOnANewOne", false, leeSends, raySends, Step::end, 1, nullptr, 2,
                 {"Ann Lee", "Bob Ray"}, "250 Message Sent", "250 Message Sent"},
        JoinCase{"AfterTheHostHungUpOnANewOne", false, leeSends, raySends, Step::page, 1,
                 [](FakeCarrier& f) { f.closesAfter = 1; }, 2, {"Ann Lee", "Bob Ray"}, "250 Message Sent",
                 "250 Message Sent"},
        JoinCase{"WhileACallFailsOnTheNextOne", false, leeSends, raySends, Step::begin, 1,
                 [](FakeCarrier& f) { f.notBegun = "NO CARRIER"; },
                 2, {"Bob Ray"}, "554 Message Failed", "250 Message Sent"}),
    [](const ::testing::TestParamInfo<JoinCase>& test) { return std::string(test.param.name); });
// clang-format on
