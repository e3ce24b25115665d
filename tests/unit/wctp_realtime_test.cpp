// WCTP over HTTPS for real: the program's libcurl session and WCTP documents
// against the tests' own carrier (tests/e2e/wctp_server.py) on 127.0.0.1,
// with certificates the suite makes with openssl. Each scenario's outcome,
// TLS verification, connection reuse, and the wait primitive's work (the tick,
// Ctrl-Break) done while a page is on its way.
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "paging/carrier_factory.h"
#include "paging/carriers_file.h"
#include "paging/wctp.h"
#include "platform/http_client.h"
#include "platform/wait.h"
#include "real_time_backend.h"

// posix_spawn takes the child's environment as an argument. Passing this one on gives the Python
// server the tests' own environment.
extern char** environ;

namespace {

// Serves two uses: the path of the script that CarrierProcess runs, and the directory put on
// Python's import path when the certificates are made.
const std::string e2eDir = std::string(QB_SOURCE_DIR) + "/tests/e2e";

// One started wctp_server.py, stopped with the object.
class CarrierProcess {
public:
    // Blocks until the server has written its ready file or 20 seconds have passed. Nothing is
    // thrown on failure: port stays 0, and SetUpTestSuite asserts on that.
    CarrierProcess(const std::string& dir, const std::string& name, std::vector<std::string> options)
        : pages(dir + "/" + name + ".jsonl"), ready(dir + "/" + name + ".port")
    {
        std::vector<std::string> args = {"/usr/bin/python3", e2eDir + "/wctp_server.py",
                                         "--pages",          pages,
                                         "--ready-file",     ready,
                                         "--lifetime",       "110"};
        args.insert(args.end(), options.begin(), options.end());
        // posix_spawn wants a null-terminated array of writable char pointers. They point into the
        // strings of args, so args must not grow or change between here and the spawn.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number instead of a pid. Storing -1 ends the wait below at
        // once and tells the destructor that there is no child to stop.
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The ready file is the signal that the port can be read, so the loop looks for it every
        // 20 ms. The steady clock keeps the bound right if the wall clock is set meanwhile.
        while (pid > 0 && !std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream(ready) >> port;
    }
    ~CarrierProcess()
    {
        // The guard matters: kill with a pid of -1 would signal every process the user may signal.
        // The waitpid after it reaps the child, so the server has stopped using its files before
        // the suite removes the directory.
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    // A copy would hold the same pid, and both destructors would signal and wait for it.
    CarrierProcess(const CarrierProcess&) = delete;
    CarrierProcess& operator=(const CarrierProcess&) = delete;

    // The scheme must match how the server was started: https for those given a certificate,
    // "http" for the one without.
    std::string url(const char* scheme = "https") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/wctp";
    }
    // Every request's record, one JSON line each.
    std::vector<std::string> records() const
    {
        // The file is read afresh on each call, so the result holds what the server has written up
        // to now, including pages of earlier tests in the suite.
        std::vector<std::string> lines;
        std::ifstream in(pages);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // -1 while there is no child.
    pid_t pid = -1;
    // 0 until the ready file has been read, so 0 also means that the server did not start.
    int port = 0;

private:
    std::string pages, ready;
};

// A field of a record: a string's text or a number's or literal's digits.
std::string field(const std::string& record, const std::string& name)
{
    std::smatch m;
    // Group 1 is the whole value and group 2 a string's inside without its quotes. The pattern
    // expects one space after the colon, and name goes into it as regex text.
    const std::regex pattern("\"" + name + "\": (\"((\\\\.|[^\"\\\\])*)\"|[a-z0-9]+)");
    if (!std::regex_search(record, m, pattern)) return "";
    // For "valid": true group 2 is unmatched and group 1 gives true; for "text": "late" group 2
    // gives late. Escapes stay as written, so a quote in a text comes back as a backslash and a
    // quote. A missing field and an empty string both give "".
    return m[2].matched ? m[2].str() : m[1].str();
}

// The one record whose text is the given one (texts are unique per test).
std::string recordWithText(const CarrierProcess& carrier, const std::string& text)
{
    // Stays empty when no record matches. The tests use that as proof that a page did not reach
    // the carrier.
    std::string found;
    for (const std::string& r : carrier.records())
        if (field(r, "text") == text) {
            EXPECT_EQ(found, "") << "two records with the text " << text;
            found = r;
        }
    return found;
}

// Counted by the tick hook that SetUp installs, and set back to 0 before each test.
int ticks = 0;

// Reports Ctrl-Break once, at the first wait that ends after breakAtMs.
class BreakingBackend : public RealTimeBackend {
public:
    // A time on the monotonicMs clock. INT64_MAX means that no break is due.
    int64_t breakAtMs = INT64_MAX;
    // Grows over the whole suite, because the fixture's backend is static. A test compares two
    // readings instead of expecting an absolute count.
    int waits = 0;
    WaitOutcome waitUntil(int64_t deadlineMs, WaitPurpose purpose, int serialFd,
                          std::span<DescriptorWatch> watches) override
    {
        ++waits;
        // The real wait runs to its end first, so the break does not cut a wait short: it is
        // reported with the first wait that ends at or after the set time.
        WaitOutcome outcome = RealTimeBackend::waitUntil(deadlineMs, purpose, serialFd, watches);
        if (monotonicMs() >= breakAtMs) {
            outcome.breakKey = true;
            // Disarms the break, so the waits that follow the restart are not broken off too.
            breakAtMs = INT64_MAX;
        }
        return outcome;
    }
};

// A socket bound to a free port of 127.0.0.1, listening when asked to; its
// port goes to *port.
int loopbackSocket(bool listening, int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the kernel for a free one. getsockname
    // below then reads back which port it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The steps are chained, so a failure in one skips the rest and *port becomes 0, which the
    // callers assert on. The descriptor is returned either way and the caller closes it.
    const bool ready = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       (!listening || ::listen(fd, 4) == 0) &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    *port = ready ? ntohs(address.sin_port) : 0;
    return fd;
}

// Both halves are kept because the tests check them against each other: the response tells the
// fault and whether the request went, the outcome what the program makes of that.
struct Posted {
    HttpResponse response;
    WctpOutcome outcome;
};

}  // namespace

// Starts three servers once per suite and shares them between its tests, so page texts must differ
// across tests as well as within one. WctpCarrierRealtimeTest inherits the suite functions, and
// googletest runs them again for it with a new directory and new servers.
class WctpRealtimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quillbeam-wctp-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        // The carriers are on this machine: a proxy of the environment is not asked.
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
        // Imports the server script as a module to call its certificate function, without starting
        // a server. The single quotes are for the shell, the double ones for Python's strings. The
        // servers and the ca options below use the files it leaves in dir.
        const std::string make = "/usr/bin/python3 -c 'import sys; sys.path.insert(0, \"" + e2eDir +
                                 "\"); import wctp_server; wctp_server.make_certificates(\"" + dir + "\")'";
        ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make the certificates";
        // The recipient picks the scenario, so a test chooses the answer by the number it pages;
        // 5550200 is not listed and gets the plain success. The security code holds an ampersand
        // and a quote, which arrive intact only if the document escapes them.
        carrier = new CarrierProcess(dir, "carrier",
                                     {"--cert",
                                      dir + "/server.pem",
                                      "--key",
                                      dir + "/server.key",
                                      "--slow-seconds",
                                      "2",
                                      "--security-code",
                                      "Zq&9\"x",
                                      "--recipient-scenario",
                                      "5550403=invalid-recipient",
                                      "--recipient-scenario",
                                      "5550411=too-long",
                                      "--recipient-scenario",
                                      "5550604=internal-error",
                                      "--recipient-scenario",
                                      "5550500=http-500",
                                      "--recipient-scenario",
                                      "5550001=not-xml",
                                      "--recipient-scenario",
                                      "5550002=endless",
                                      "--recipient-scenario",
                                      "5550003=slow"});
        // Its certificate comes from a different CA than the first server's, so trusting ca.pem is
        // not enough to reach it; other-ca.pem is the one that fits.
        unknownCa = new CarrierProcess(
            dir, "unknown-ca", {"--cert", dir + "/unknown-ca-server.pem", "--key", dir + "/unknown-ca-server.key"});
        // Started without a certificate, so it is reached through url("http").
        plain = new CarrierProcess(dir, "plain", {});
        ASSERT_GT(carrier->port, 0) << "the WCTP test server did not start";
        ASSERT_GT(unknownCa->port, 0);
        ASSERT_GT(plain->port, 0);
    }
    static void TearDownTestSuite()
    {
        // The servers go before the directory: each destructor waits for its process to exit, and
        // only then are the files it wrote removed.
        delete carrier;
        delete unknownCa;
        delete plain;
        std::filesystem::remove_all(dir);
    }
    void SetUp() override
    {
        // The backend is a static member, so the pointer stays valid from one test to the next.
        setBackend(&realTime);
        resetProgramState();
        ticks = 0;
        interruptHooks.tick = [] { ++ticks; };
    }

    // ca is a file name inside dir, or "" for the system's store. The total bound of 6000 ms
    // leaves room for the slow scenario's 2 seconds; tests that want a bound to strike lower it
    // themselves.
    static HttpOptions trusting(const std::string& ca)
    {
        HttpOptions options;
        options.caFile = ca.empty() ? "" : dir + "/" + ca;
        options.totalTimeoutMs = 6000;
        options.connectTimeoutMs = 3000;
        return options;
    }
    // An enterprise page carries a security code and a message ID of its own; a transient client's
    // page has both empty. The two show in the tracking reference, which begins with QB for the
    // first and TN for the second.
    static WctpSubmission submission(const std::string& recipient, const std::string& text, bool enterprise = true)
    {
        WctpSubmission s;
        s.version = WctpVersion::v1_3;
        s.senderId = "quillbeam-ops";
        s.securityCode = enterprise ? "Zq&9\"x" : "";
        // The serial goes up with each enterprise page, so two pages made within the same
        // millisecond still differ in what their IDs are made from.
        s.messageId = enterprise ? wctpMessageId(realTime.localWallMs(), ::getpid(), ++serial) : "";
        s.recipientId = recipient;
        s.text = text;
        return s;
    }
    static Posted post(HttpSession& session, const std::string& url, const WctpSubmission& page)
    {
        // Builds the document, posts it and judges the answer, with the page's message ID passed
        // along for the judging. A Ctrl-Break during the post leaves here as an exception, so
        // there is then no Posted to look at.
        const WctpDocument document = wctpSubmitDocument(page);
        // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and
        // this function has to return one.
        EXPECT_TRUE(document.made()) << document.fault;
        Posted posted;
        posted.response = session.post(url, wctpContentType, document.xml);
        posted.outcome = wctpSubmitOutcome(posted.response, page.messageId);
        return posted;
    }

    static inline std::string dir;
    static inline CarrierProcess* carrier = nullptr;
    static inline CarrierProcess* unknownCa = nullptr;
    static inline CarrierProcess* plain = nullptr;
    static inline BreakingBackend realTime;
    static inline uint32_t serial = 0;
};

TEST_F(WctpRealtimeTest, EachScenarioOfTheCarrierGetsItsOutcome)
{
    const struct {
        const char* name;
        const char* recipient;
        bool enterprise;
        WctpVerdict verdict;
        bool temporary;
        HttpFault fault;
        std::string line;  // wctpOutcomeLine begins with it
    } cases[] = {
        {"success, enterprise", "5550200", true, WctpVerdict::sent, false, HttpFault::none, "sent (tracking QB"},
        {"success, transient client", "5550200", false, WctpVerdict::sent, false, HttpFault::none, "sent (tracking TN"},
        {"403 invalid recipient", "5550403", true, WctpVerdict::refused, false, HttpFault::none,
         "refused: 403 Invalid recipientID"},
        {"411 too long", "5550411", false, WctpVerdict::refused, false, HttpFault::none,
         "refused: 411 Message exceeds allowable length"},
        {"604 internal error", "5550604", true, WctpVerdict::failed, true, HttpFault::none,
         "failed for now: 604 Internal server error"},
        {"HTTP 500", "5550500", true, WctpVerdict::failed, false, HttpFault::none, "failed: HTTP status 500"},
        {"a body that is not XML", "5550001", true, WctpVerdict::failed, false, HttpFault::none,
         "failed: the answer is not XML"},
        {"a never-ending body", "5550002", true, WctpVerdict::failed, false, HttpFault::tooLarge,
         "failed: answer longer than 65536 bytes"},
        {"a slow answer in time", "5550003", false, WctpVerdict::sent, false, HttpFault::none, "sent (tracking TN"},
    };
    // One session serves all the cases, so a page after the HTTP 500, the non-XML body or the
    // cut-off endless body also shows that the session survived it.
    const std::unique_ptr<HttpSession> session = openHttpSession(trusting("ca.pem"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The markup characters test the escaping, and the case's name makes the text unique, as
        // recordWithText requires.
        const std::string text = std::string("Boiler 2 <down> & \"hot\": ") + c.name;
        const Posted posted = post(*session, carrier->url(), submission(c.recipient, text, c.enterprise));
        EXPECT_EQ(posted.response.fault, c.fault) << posted.response.reason;
        EXPECT_EQ(posted.outcome.verdict, c.verdict);
        EXPECT_EQ(posted.outcome.temporary, c.temporary);
        const std::string line = wctpOutcomeLine(posted.outcome);
        // Compares just the beginning, because a tracking reference changes from run to run: "sent
        // (tracking QB" has to match whatever follows the QB.
        EXPECT_EQ(line.substr(0, c.line.size()), c.line) << line;
        // The carrier found the document valid against the DTD and read the text back whole.
        const std::string record = recordWithText(*carrier, "Boiler 2 <down> & \\\"hot\\\": " + std::string(c.name));
        EXPECT_EQ(field(record, "valid"), "true") << record;
        EXPECT_EQ(field(record, "recipient"), c.recipient);
        EXPECT_EQ(field(record, "contentType"), "text/xml");
        if (c.verdict == WctpVerdict::sent) {
            // The program must report the same reference that the carrier noted for this page, not
            // merely some reference.
            EXPECT_EQ(posted.outcome.reference, field(record, "reference"));
        }
    }
}

TEST_F(WctpRealtimeTest, AnAnswerLateBeyondTheBoundIsATimeoutAfterTheRequestWent)
{
    HttpOptions options = trusting("ca.pem");
    // Half of the slow scenario's 2 seconds, so the bound strikes while the carrier is still
    // holding back its answer.
    options.totalTimeoutMs = 1000;
    const std::unique_ptr<HttpSession> session = openHttpSession(options);
    const Posted posted = post(*session, carrier->url(), submission("5550003", "late"));
    EXPECT_EQ(posted.response.fault, HttpFault::timeout) << posted.response.reason;
    EXPECT_TRUE(posted.response.requestSent);
    EXPECT_EQ(posted.outcome.verdict, WctpVerdict::failed);
    EXPECT_FALSE(posted.outcome.temporary);  // the carrier may have the page: not sent again elsewhere
    // The carrier's own record confirms requestSent: the page did arrive although no answer came
    // in time.
    EXPECT_NE(recordWithText(*carrier, "late"), "");
}

TEST_F(WctpRealtimeTest, TheTickAndCtrlBreakAreServedWhileAnAnswerIsAwaited)
{
    const std::unique_ptr<HttpSession> session = openHttpSession(trusting("ca.pem"));
    // The counter runs on from earlier tests, so the difference is what counts below.
    const int waitsBefore = realTime.waits;
    const Posted slow = post(*session, carrier->url(), submission("5550003", "tick while waiting"));
    EXPECT_EQ(slow.outcome.verdict, WctpVerdict::sent) << slow.response.reason;
    EXPECT_GE(ticks, 1);  // two seconds of waiting held at least one second's tick
    // The wait woke for the sockets, libcurl's timer and the ticks, not every
    // few milliseconds to look (two seconds of looking every 10 ms: 200 waits).
    EXPECT_LT(realTime.waits - waitsBefore, 50);

    interruptHooks.breakKey = [] { return true; };
    // 300 ms falls well inside the 2 seconds of the slow answer, so the break comes while the page
    // is under way. The time is taken from the backend's own clock, the one it compares with.
    realTime.breakAtMs = realTime.monotonicMs() + 300;
    EXPECT_THROW(post(*session, carrier->url(), submission("5550003", "broken off")), BreakRestart);
    // Taken away before the next page. The backend has already disarmed its break time, so the
    // post below runs undisturbed.
    interruptHooks.breakKey = nullptr;

    // The session is whole after the restart: the next page goes.
    const Posted after = post(*session, carrier->url(), submission("5550200", "after the break"));
    EXPECT_EQ(after.outcome.verdict, WctpVerdict::sent) << after.response.reason;
}

TEST_F(WctpRealtimeTest, ASessionKeepsItsConnectionForEveryPage)
{
    std::vector<std::string> connections;
    for (const char* name : {"first session", "second session"}) {
        // Destroyed at the end of each round, so the second round cannot take over the first one's
        // connection.
        const std::unique_ptr<HttpSession> session = openHttpSession(trusting("ca.pem"));
        for (int i = 1; i <= 3; ++i) {
            const std::string text = std::string(name) + " page " + std::to_string(i);
            // The second page of each three is a transient client's, which shows that both kinds
            // of page share one connection.
            const Posted posted = post(*session, carrier->url(), submission("5550200", text, i != 2));
            EXPECT_EQ(posted.outcome.verdict, WctpVerdict::sent) << text << ": " << posted.response.reason;
            connections.push_back(field(recordWithText(*carrier, text), "connection"));
        }
    }
    // An ASSERT, since the lines below index up to 5. Entries 0 to 2 belong to the first session,
    // 3 to 5 to the second.
    ASSERT_EQ(connections.size(), 6u);
    // Without this, six empty strings from missing records would satisfy the equalities that
    // follow.
    EXPECT_NE(connections[0], "");
    EXPECT_EQ(connections[1], connections[0]);
    EXPECT_EQ(connections[2], connections[0]);
    EXPECT_NE(connections[3], connections[0]);  // a new session, a new connection
    EXPECT_EQ(connections[4], connections[3]);
    EXPECT_EQ(connections[5], connections[3]);
}

TEST_F(WctpRealtimeTest, TheCertificateIsVerifiedAgainstTheSystemStoreOrTheNamedCa)
{
    const struct {
        const char* name;
        CarrierProcess* server;
        std::string ca;  // "" for the system's store
        bool verify;
        HttpFault fault;
    } cases[] = {
        {"a private CA's server, the system store", carrier, "", true, HttpFault::tls},
        {"a private CA's server, that CA named", carrier, "ca.pem", true, HttpFault::none},
        {"an unknown CA's server, the system store", unknownCa, "", true, HttpFault::tls},
        {"an unknown CA's server, another CA named", unknownCa, "ca.pem", true, HttpFault::tls},
        {"an unknown CA's server, its CA named", unknownCa, "other-ca.pem", true, HttpFault::none},
        {"an unknown CA's server, verification off", unknownCa, "", false, HttpFault::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpOptions options = trusting(c.ca);
        options.verifyPeer = c.verify;
        // A new session for each case: the CA and the verify setting are given when it is opened,
        // and a connection kept from an earlier case would skip the handshake under test.
        const std::unique_ptr<HttpSession> session = openHttpSession(options);
        const std::string text = std::string("TLS: ") + c.name;
        const Posted posted = post(*session, c.server->url(), submission("5550200", text, false));
        EXPECT_EQ(posted.response.fault, c.fault) << posted.response.reason;
        // Verification fails during the handshake, before any HTTP is sent. That is why
        // requestSent is false, the failure is temporary, and the server has no record of the
        // text.
        if (c.fault == HttpFault::tls) {
            EXPECT_FALSE(posted.response.requestSent);
            EXPECT_EQ(posted.outcome.verdict, WctpVerdict::failed);
            EXPECT_TRUE(posted.outcome.temporary);  // nothing reached the carrier: the next may take it
            EXPECT_NE(posted.outcome.text.find("certificate"), std::string::npos) << posted.outcome.text;
            EXPECT_EQ(recordWithText(*c.server, text), "");
        } else {
            EXPECT_EQ(posted.outcome.verdict, WctpVerdict::sent) << posted.response.reason;
            EXPECT_NE(recordWithText(*c.server, text), "");
        }
    }
}

TEST_F(WctpRealtimeTest, PlainHttpAndAServerThatIsNotThere)
{
    // No CA is named, since neither of the URLs used here involves TLS.
    const std::unique_ptr<HttpSession> session = openHttpSession(trusting(""));
    const Posted sent = post(*session, plain->url("http"), submission("5550200", "over plain HTTP"));
    EXPECT_EQ(sent.outcome.verdict, WctpVerdict::sent) << sent.response.reason;
    EXPECT_NE(recordWithText(*plain, "over plain HTTP"), "");

    // A port nobody listens on: bound, then let go.
    int port = 0;
    ::close(loopbackSocket(false, &port));
    ASSERT_GT(port, 0);
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(port) + "/wctp";
    const Posted lost = post(*session, nowhere, submission("5550200", "to nobody"));
    // A refused connection is a different fault from a timeout. As no request went, the failure
    // counts as temporary, unlike the late answer, which may belong to a page the carrier has.
    EXPECT_EQ(lost.response.fault, HttpFault::unreachable) << lost.response.reason;
    EXPECT_FALSE(lost.response.requestSent);
    EXPECT_EQ(lost.outcome.verdict, WctpVerdict::failed);
    EXPECT_TRUE(lost.outcome.temporary);
}

TEST_F(WctpRealtimeTest, AHandshakeThatNeverEndsIsCutAtTheConnectBound)
{
    // A listener that never accepts: the kernel completes TCP, nobody answers TLS.
    int port = 0;
    const int fd = loopbackSocket(true, &port);
    ASSERT_GT(port, 0);
    HttpOptions options = trusting("ca.pem");
    // Far below the total bound of 6000 ms, so it is the connect bound that ends the attempt. The
    // fault is then unreachable and not timeout, with nothing sent.
    options.connectTimeoutMs = 500;
    const std::unique_ptr<HttpSession> session = openHttpSession(options);
    const std::string silent = "https://127.0.0.1:" + std::to_string(port) + "/wctp";
    // The listener must stay open until the post returns. Closed earlier, it would have the
    // connection refused at once, which gives the same fault without testing the bound.
    const Posted posted = post(*session, silent, submission("5550200", "to a silent listener"));
    ::close(fd);
    EXPECT_EQ(posted.response.fault, HttpFault::unreachable) << posted.response.reason;
    EXPECT_FALSE(posted.response.requestSent);
    EXPECT_TRUE(posted.outcome.temporary);
}

TEST_F(WctpRealtimeTest, TheSecurityCodeArrivesWholeAndAWrongOneIsRefused)
{
    const std::unique_ptr<HttpSession> session = openHttpSession(trusting("ca.pem"));
    const Posted right = post(*session, carrier->url(), submission("5550200", "right code"));
    EXPECT_EQ(right.outcome.verdict, WctpVerdict::sent) << right.response.reason;

    WctpSubmission wrong = submission("5550200", "wrong code");
    // The right code cut off before its quote, which is what would arrive if an unescaped quote
    // ended the attribute early. The carrier must tell it from the whole code.
    wrong.securityCode = "Zq&9";
    const Posted refused = post(*session, carrier->url(), wrong);
    EXPECT_EQ(refused.outcome.verdict, WctpVerdict::refused);
    EXPECT_EQ(refused.outcome.code, 402);
    // The carrier records whether a code came, never the code.
    for (const std::string& record : carrier->records()) EXPECT_EQ(record.find("Zq"), std::string::npos) << record;
}

TEST_F(WctpRealtimeTest, TheVersionQueryIsAnswered)
{
    const std::unique_ptr<HttpSession> session = openHttpSession(trusting("ca.pem"));
    const WctpDocument query = wctpVersionQuery(WctpVersion::v1_1, "QuillBeam");
    // An ASSERT, because posting a query that could not be made would test nothing.
    ASSERT_TRUE(query.made());
    const WctpVersionAnswer answer = wctpVersionAnswer(session->post(carrier->url(), wctpContentType, query.xml));
    EXPECT_EQ(answer.outcome.verdict, WctpVerdict::sent) << answer.outcome.text;
    EXPECT_EQ(answer.responder, "WCTP test carrier");
    // Vectors compare in order, so the versions must come out in the order listed here as well as
    // being complete.
    EXPECT_EQ(answer.versions, (std::vector<std::string>{"wctp-dtd-v1r1", "wctp-dtd-v1r3"}));
}

namespace {

// Collects the status texts that a session reports, so that a test can search them for the
// security code. A report without a status text is stored as "".
struct ShownProgress final : ProgressSink {
    std::vector<std::string> texts;
    void report(const Progress& progress) override { texts.push_back(statusTextOf(progress).value_or("")); }
};

}  // namespace

// The carrier a carriers.conf line makes, end to end: one session for a
// Send's pages over one connection, each scenario's outcome, the CA it trusts.
class WctpCarrierRealtimeTest : public WctpRealtimeTest {
protected:
    // Takes the way of a real configuration: the line is parsed, the entry looked up by its name,
    // and the factory makes the carrier. The name rt comes back as the prefix of the reasons, as
    // in "rt: failed: HTTP status 500".
    std::unique_ptr<PageCarrier> carrierFor(const CarrierProcess& server, const std::string& options)
    {
        const std::string line = "rt wctp+https://127.0.0.1:" + std::to_string(server.port) + "/wctp " + options + "\n";
        const CarriersParse parse = parseCarriersText(line);
        EXPECT_TRUE(parse.ok());
        CarrierMade made = makeCarrier(*parse.config.find("rt"));
        EXPECT_NE(made.carrier, nullptr) << made.reason;
        // The move has to be written out: made.carrier is a member of a local and not a local
        // itself, so a plain return would try to copy the unique_ptr.
        return std::move(made.carrier);
    }
    std::string trustedOptions() const { return "sender=quillbeam-ops code=Zq&9\"x ca=" + dir + "/ca.pem"; }

    ShownProgress progress;
    // Made from progress, so it is declared after it: members are initialised in the order of
    // their declaration.
    DeliveryContext context{progress};
};

TEST_F(WctpCarrierRealtimeTest, OneSendsPagesGoOverOneConnectionEachWithItsOutcome)
{
    const struct {
        const char* name;
        const char* recipient;
        PageResult result;
        // True for failures that the outcome line calls "failed" and false for "failed for now",
        // so the 604 is not permanent while the HTTP 500 is. The refusals leave it false as well.
        bool permanent;
        std::string reason;  // begins with it
    } cases[] = {
        {"success", "5550200", PageResult::sent, false, ""},
        {"403 invalid recipient", "5550403", PageResult::refused, false, "rt: refused: 403 Invalid recipientID"},
        {"411 too long", "5550411", PageResult::refused, false, "rt: refused: 411 Message exceeds allowable length"},
        {"604 internal error", "5550604", PageResult::failed, false, "rt: failed for now: 604 Internal server error"},
        {"HTTP 500", "5550500", PageResult::failed, true, "rt: failed: HTTP status 500"},
        {"not XML", "5550001", PageResult::failed, true, "rt: failed: the answer is not XML"},
        {"a never-ending body", "5550002", PageResult::failed, true, "rt: failed: answer longer than 65536 bytes"},
        {"a slow answer", "5550003", PageResult::sent, false, ""},
    };
    const std::unique_ptr<PageCarrier> wctp = carrierFor(*carrier, trustedOptions());
    const std::unique_ptr<CarrierSession> session = wctp->openSession(context);
    ASSERT_TRUE(session->begin().open);
    std::vector<std::string> connections;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("Carrier <") + c.name + "> & \"quoted\"";
        const PageOutcome outcome = session->deliver({"Ann Lee", c.recipient, pagerAlpha, text, 1});
        EXPECT_EQ(outcome.result, c.result) << outcome.reason;
        EXPECT_EQ(outcome.permanent, c.permanent);
        // The sent cases have an empty reason in the table, which matches any text; for them the
        // result and the reference are what is checked.
        EXPECT_EQ(outcome.reason.substr(0, c.reason.size()), c.reason) << outcome.reason;
        // An answer, even a refusal or an HTTP 500, leaves the session open for the next page.
        // Contrast the certificate failure in the next test, which closes it.
        EXPECT_TRUE(session->state().open);
        // The record holds JSON, where the text's quotes are escaped, and field does not undo
        // that. Hence the extra backslashes compared with the text sent.
        const std::string record = recordWithText(*carrier, "Carrier <" + std::string(c.name) + "> & \\\"quoted\\\"");
        EXPECT_EQ(field(record, "valid"), "true") << record;
        if (c.result == PageResult::sent) {
            EXPECT_NE(outcome.reference, "");
            EXPECT_EQ(outcome.reference, field(record, "reference"));
        }
        connections.push_back(field(record, "connection"));
    }
    session->end();
    // The answers that end a connection (a body cut short) aside, the pages share one.
    EXPECT_EQ(connections[1], connections[0]);
    EXPECT_EQ(connections[2], connections[0]);
    for (const std::string& text : progress.texts) EXPECT_EQ(text.find("Zq"), std::string::npos) << text;
}

TEST_F(WctpCarrierRealtimeTest, AnUnknownCaIsRefusedUnlessNamedAndTheRouteMayFallBack)
{
    const struct {
        const char* name;
        std::string options;
        PageResult result;
    } cases[] = {
        {"the system's store", "sender=quillbeam-ops", PageResult::failed},
        {"another CA named", "sender=quillbeam-ops ca=" + dir + "/ca.pem", PageResult::failed},
        {"its CA named", "sender=quillbeam-ops ca=" + dir + "/other-ca.pem", PageResult::sent},
        {"verification spelt out as off", "sender=quillbeam-ops insecure=yes", PageResult::sent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<PageCarrier> wctp = carrierFor(*unknownCa, c.options);
        const std::unique_ptr<CarrierSession> session = wctp->openSession(context);
        // The result is not checked here. The case is judged by what deliver returns and by the
        // session's state after it.
        session->begin();
        const std::string text = std::string("carrier TLS: ") + c.name;
        const PageOutcome outcome = session->deliver({"Ann Lee", "5550200", pagerAlpha, text, 1});
        EXPECT_EQ(outcome.result, c.result) << outcome.reason;
        if (c.result == PageResult::failed) {
            // A failure that is not permanent leaves room for another carrier of the route to take
            // the page, and the missing record below shows that this would not page twice.
            EXPECT_FALSE(outcome.permanent);
            EXPECT_NE(outcome.reason.find("certificate"), std::string::npos) << outcome.reason;
            EXPECT_FALSE(session->state().open);
            EXPECT_EQ(recordWithText(*unknownCa, text), "");
        }
        session->end();
    }
}

TEST_F(WctpCarrierRealtimeTest, TheCheckNamesTheVersionsTheCarrierSpeaks)
{
    const std::unique_ptr<PageCarrier> wctp = carrierFor(*carrier, trustedOptions());
    const CarrierCheck check = wctp->check(context);
    EXPECT_TRUE(check.answered);
    // The state line is put together from the version answer: the versions in the carrier's order,
    // then the responder's name in brackets.
    EXPECT_EQ(check.state, "WCTP wctp-dtd-v1r1 wctp-dtd-v1r3 (WCTP test carrier)");

    const std::unique_ptr<PageCarrier> untrusted = carrierFor(*unknownCa, "sender=quillbeam-ops");
    const CarrierCheck refused = untrusted->check(context);
    // A failed handshake means no answer, and the state then carries the reason in place of the
    // versions.
    EXPECT_FALSE(refused.answered);
    EXPECT_NE(refused.state.find("certificate"), std::string::npos) << refused.state;
}
