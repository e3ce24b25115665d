// The WCTP carrier on virtual time, with an HttpSession of the tests' own
// that records every post and answers from a script: how each answer becomes
// a page's outcome (and whether the route may fall back), one session for
// the pages of a Send, the documents each carriers.conf line makes, the
// check, and the security code kept off the screen.
#include <deque>
#include <string>
#include <vector>

#include "harness.h"
#include "paging/carrier_factory.h"
#include "paging/carriers_file.h"
#include "paging/wctp.h"
#include "paging/wctp_carrier.h"
#include "platform/http_client.h"

namespace {

struct Post {
    int session = 0;  // which session carried it, from 1
    std::string url, contentType, body;
};

// The HTTP side of every test: the sessions made, the posts, the answers.
struct FakeHttp {
    std::deque<HttpResponse> answers;  // one per post; an empty script answers "unreachable"
    std::vector<Post> posts;
    std::vector<HttpOptions> sessions;
};
// Kept at namespace scope because scriptedSession() and the sessions it makes have no fixture to
// reach it through; SetUp empties it for each test.
FakeHttp http;

class ScriptedSession final : public HttpSession {
public:
    explicit ScriptedSession(int sessionNumber) : number(sessionNumber) {}
    HttpResponse post(const std::string& url, const std::string& contentType, const std::string& body) override
    {
        // The post is recorded before the script is consulted, so a test that only looks at the
        // documents sent can leave the answers empty and ignore the failed delivery.
        http.posts.push_back({number, url, contentType, body});
        if (http.answers.empty()) return {HttpFault::unreachable, false, 0, "", "script ran out"};
        HttpResponse answer = http.answers.front();
        http.answers.pop_front();
        return answer;
    }

private:
    int number;
};

std::unique_ptr<HttpSession> scriptedSession(const HttpOptions& options)
{
    // The options go in before the size is read, which makes the first session number 1 and lets
    // sessions[n - 1] hold the options of session n.
    http.sessions.push_back(options);
    return std::make_unique<ScriptedSession>(static_cast<int>(http.sessions.size()));
}

struct RecordingProgress final : ProgressSink {
    std::vector<std::string> texts;
    // A report that has no status text is kept as an empty string, so texts.back() stands for the
    // last report made and not merely the last one with words.
    void report(const Progress& progress) override { texts.push_back(statusTextOf(progress).value_or("")); }
};

// A sound HTTP exchange, status 200 with the request sent, around any WCTP operation; what the
// carrier makes of it then depends on the operation alone.
HttpResponse answered(const std::string& operation)
{
    return {HttpFault::none, true, 200,
            "<?xml version=\"1.0\"?><wctp-Operation wctpVersion=\"wctp-dtd-v1r3\">" + operation + "</wctp-Operation>",
            ""};
}

HttpResponse confirmation(const std::string& inner)
{
    return answered("<wctp-Confirmation>" + inner + "</wctp-Confirmation>");
}

// Code and text go into the attributes unescaped, so callers must not pass quotes, ampersands or
// angle brackets.
HttpResponse failure(const char* code, const char* text)
{
    return confirmation(std::string("<wctp-Failure errorCode=\"") + code + "\" errorText=\"" + text + "\"/>");
}

// An exchange without a usable answer: status 0 and no body. Whether the request had gone out is
// given separately from the fault, since the outcome turns on it.
HttpResponse broken(HttpFault fault, bool requestSent, const char* reason)
{
    return {fault, requestSent, 0, "", reason};
}

constexpr const char* code = "S3cr&t\"9";
// The code holds an ampersand and a quote so that a document shows whether it was escaped. The
// tests look for its leading "S3cr", which reads the same escaped or not.
constexpr const char* enterpriseLine = "gw wctp+https://gw.example.net:8443/wctp sender=desk code=S3cr&t\"9";

// Passes the line through the real parser and picks the first carrier that is not the modem, which
// the parsed list can hold as well. Failures are reported with EXPECT because ASSERT cannot be
// used in a function that returns a value; a line that yields no carrier gives back an empty one.
Carrier carrierOf(const std::string& line)
{
    const CarriersParse parse = parseCarriersText(line + "\n");
    EXPECT_TRUE(parse.ok()) << (parse.ok() ? "" : parse.errors.front().text);
    for (const Carrier& carrier : parse.config.carriers)
        if (carrier.name != modemCarrierName) return carrier;
    return {};
}

PageRequest page(const std::string& name, const std::string& number, const std::string& text)
{
    return {name, number, pagerAlpha, text, 1};
}

}  // namespace

// Swaps the HTTP session maker for the scripted one around each test, so carriers made here post
// into the record and not to a network. The maker is global: it is set before a test can open a
// session and taken out again before the base fixture is torn down.
class WctpCarrierTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        http = {};
        setHttpSessionMaker(scriptedSession);
    }
    void TearDown() override
    {
        setHttpSessionMaker(nullptr);
        HeadlessTest::TearDown();
    }

    // The caller owns the carrier. If none was made the test is marked failed with the factory's
    // reason, but a null pointer is still returned.
    std::unique_ptr<PageCarrier> made(const std::string& line)
    {
        CarrierMade made = makeCarrier(carrierOf(line));
        EXPECT_NE(made.carrier, nullptr) << made.reason;
        return std::move(made.carrier);
    }

    // Must stay declared ahead of context, which is built from it: members are constructed in the
    // order of their declaration.
    RecordingProgress progress;
    DeliveryContext context{progress};
};

TEST_F(WctpCarrierTest, EachAnswerBecomesThePagesOutcomeAndSaysWhetherTheRouteFallsBack)
{
    // Permanent means that no other carrier of the route may try the page, and the reason then
    // says "failed" instead of "failed for now". For a broken exchange it follows whether the
    // request went out: after a timeout with the request sent the carrier may hold the page, so a
    // second try could page twice, while a refused connection leaves the way free. The session
    // closes on a timeout, an unreachable host or a TLS fault, and stays open after an answer that
    // was merely bad.
    const struct {
        const char* name;
        HttpResponse answer;
        PageResult result;
        bool permanent;
        std::string reason;  // the outcome's reason begins with it
        bool sessionOpen;    // after the page
    } cases[] = {
        {"success with a tracking number",
         confirmation("<wctp-Success successCode=\"200\" successText=\"Accepted\" trackingNumber=\"TN42\"/>"),
         PageResult::sent, false, "", true},
        {"403 invalid recipient", failure("403", "Invalid recipientID"), PageResult::refused, false,
         "gw: refused: 403 Invalid recipientID", true},
        {"411 too long", failure("411", "Message exceeds allowable length"), PageResult::refused, false,
         "gw: refused: 411 Message exceeds allowable length", true},
        {"a 4xx outside the table", failure("499", "odd"), PageResult::refused, false, "gw: refused: 499 odd", true},
        {"505 the carrier's fault, final", failure("505", "Subsystem down"), PageResult::failed, true,
         "gw: failed: 505 Subsystem down", true},
        {"604 internal error, for now", failure("604", "Internal server error"), PageResult::failed, false,
         "gw: failed for now: 604 Internal server error", true},
        {"HTTP 500",
         {HttpFault::none, true, 500, "oops", ""},
         PageResult::failed,
         true,
         "gw: failed: HTTP status 500",
         true},
        {"a body that is not XML",
         {HttpFault::none, true, 200, "hello", ""},
         PageResult::failed,
         true,
         "gw: failed: the answer is not XML",
         true},
        {"a never-ending body", broken(HttpFault::tooLarge, true, "answer longer than 65536 bytes"), PageResult::failed,
         true, "gw: failed: answer longer than 65536 bytes", true},
        {"the connection broke after the request", broken(HttpFault::transfer, true, "Recv failure"),
         PageResult::failed, true, "gw: failed: Recv failure", true},
        {"no answer in time after the request went", broken(HttpFault::timeout, true, "no whole answer within 30 s"),
         PageResult::failed, true, "gw: failed: no whole answer within 30 s (the carrier may have the page)", false},
        {"nobody listening", broken(HttpFault::unreachable, false, "Connection refused"), PageResult::failed, false,
         "gw: failed for now: Connection refused", false},
        {"a certificate not trusted", broken(HttpFault::tls, false, "SSL certificate problem"), PageResult::failed,
         false, "gw: failed for now: SSL certificate problem", false},
    };
    const std::unique_ptr<PageCarrier> carrier = made(enterpriseLine);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        progress.texts.clear();
        // Assigning the whole script, not appending to it, keeps an answer left unused by one case
        // from reaching the next.
        http.answers = {c.answer};
        // Each case opens its own session, because several of them leave theirs closed; only the
        // carrier is shared.
        const std::unique_ptr<CarrierSession> session = carrier->openSession(context);
        ASSERT_TRUE(session->begin().open);
        const PageOutcome outcome = session->deliver(page("Ann Lee", "5553456", c.name));
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.permanent, c.permanent);
        // Only the beginning is compared, so the empty reason of the sent case matches whatever is
        // there. An outcome shorter than expected gives a shorter substring and fails as it
        // should.
        EXPECT_EQ(outcome.reason.substr(0, c.reason.size()), c.reason) << outcome.reason;
        if (c.result == PageResult::sent) {
            EXPECT_EQ(outcome.reference, "TN42");
        } else {
            EXPECT_EQ(progress.texts.back(), outcome.reason);  // the operator saw why
        }
        EXPECT_EQ(session->state().open, c.sessionOpen);
        if (!c.sessionOpen) {
            // A closed session has to give the same reason as the page that closed it, so later
            // pages can be told why it is shut.
            EXPECT_EQ(session->state().reason, outcome.reason);
        }
        // Every text reported for the page is searched, not just the last one, since the code
        // could slip out in an earlier step.
        for (const std::string& text : progress.texts) EXPECT_EQ(text.find("S3cr"), std::string::npos) << text;
        session->end();
    }
}

TEST_F(WctpCarrierTest, OneSessionCarriesEveryPageOfASendEachWithItsOwnMessageId)
{
    const std::unique_ptr<PageCarrier> carrier = made(enterpriseLine);
    // There is no trackingNumber here on purpose: the reference then has to come from the
    // messageID the carrier made up itself.
    const HttpResponse success = confirmation("<wctp-Success successCode=\"200\" successText=\"ok\"/>");
    http.answers = {success, success, success, success};
    std::vector<std::string> references;
    const std::unique_ptr<CarrierSession> first = carrier->openSession(context);
    first->begin();
    for (const char* number : {"5551001", "5551002", "5551003"})
        references.push_back(first->deliver(page("Ann Lee", number, "Boiler 2 down")).reference);
    first->end();
    const std::unique_ptr<CarrierSession> second = carrier->openSession(context);
    second->begin();
    references.push_back(second->deliver(page("Bob Ray", "5551004", "Boiler 3 down")).reference);
    second->end();

    // The loop below indexes references by post, so it relies on there being exactly one post for
    // each of the four pages.
    ASSERT_EQ(http.posts.size(), 4u);
    EXPECT_EQ(http.sessions.size(), 2u);
    for (size_t i = 0; i < http.posts.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const Post& post = http.posts[i];
        // The first three pages went out on one session; the fourth came after a new openSession()
        // and must be on session 2.
        EXPECT_EQ(post.session, i < 3 ? 1 : 2);
        EXPECT_EQ(post.url, "https://gw.example.net:8443/wctp");
        EXPECT_EQ(post.contentType, "text/xml");
        // The numbers were chosen to follow the index: post 0 is for 5551001 and post 3 for
        // 5551004.
        EXPECT_NE(post.body.find("recipientID=\"555100" + std::to_string(i + 1) + "\""), std::string::npos);
        // Without a trackingNumber the messageID sent is the reference, and no two pages share one.
        EXPECT_NE(post.body.find("messageID=\"" + references[i] + "\""), std::string::npos) << references[i];
        // Comparing each reference with all earlier ones covers every pair, across the two
        // sessions too, so numbering that began again with each session would be caught.
        for (size_t j = 0; j < i; ++j) EXPECT_NE(references[i], references[j]);
    }
}

TEST_F(WctpCarrierTest, EachCarrierLineMakesItsDocumentAndConnection)
{
    // A code= in the line selects wctp-SubmitRequest; without one the page goes as
    // wctp-SubmitClientMessage. The version defaults to 1.3 and shows up as v1r3 in the document.
    // A port left out is filled in by scheme, 443 for https and 80 for http. Peer verification is
    // switched off by insecure=yes alone: neither a private CA nor plain HTTP changes it.
    const struct {
        const char* name;
        std::string line;
        std::string url;
        std::vector<std::string> inBody;
        std::string caFile;
        bool verifyPeer;
    } cases[] = {
        {"enterprise, 1.3 by default",
         enterpriseLine,
         "https://gw.example.net:8443/wctp",
         {"<wctp-SubmitRequest>", "senderID=\"desk\" securityCode=\"S3cr&amp;t&quot;9\"", "wctp-dtd-v1r3"},
         "",
         true},
        {"transient client, 1.1",
         "tc wctp+https://gw.example.net/w/x sender=desk version=1.1",
         "https://gw.example.net:443/w/x",
         {"<wctp-SubmitClientMessage>", "<wctp-ClientOriginator senderID=\"desk\"/>", "wctp-dtd-v1r1"},
         "",
         true},
        {"a private CA",
         "ca wctp+https://192.0.2.5:9443/wctp sender=desk ca=/etc/qb/ca.pem",
         "https://192.0.2.5:9443/wctp",
         {"<wctp-SubmitClientMessage>"},
         "/etc/qb/ca.pem",
         true},
        {"verification spelt out as off",
         "t wctp+https://[::1]:9443/wctp sender=desk insecure=yes",
         "https://[::1]:9443/wctp",
         {"<wctp-SubmitClientMessage>"},
         "",
         false},
        {"plain HTTP",
         "p wctp+http://127.0.0.1/wctp sender=desk code=c0de",
         "http://127.0.0.1:80/wctp",
         {"<wctp-SubmitRequest>"},
         "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http = {};
        const std::unique_ptr<PageCarrier> carrier = made(c.line);
        EXPECT_FALSE(carrier->usesModem());
        const std::unique_ptr<CarrierSession> session = carrier->openSession(context);
        session->begin();
        // The text holds all five characters that XML reserves, < > & " and ', and each must
        // arrive as its entity. The script is empty, so the delivery itself fails, which does not
        // matter here.
        session->deliver(page("Ann Lee", "5553456", "Tank <3> & \"valve\" 'B'"));
        session->end();
        ASSERT_EQ(http.posts.size(), 1u);
        EXPECT_EQ(http.posts[0].url, c.url);
        for (const std::string& part : c.inBody) EXPECT_NE(http.posts[0].body.find(part), std::string::npos) << part;
        EXPECT_NE(http.posts[0].body.find("Tank &lt;3&gt; &amp; &quot;valve&quot; &apos;B&apos;"), std::string::npos)
            << http.posts[0].body;
        ASSERT_EQ(http.sessions.size(), 1u);
        EXPECT_EQ(http.sessions[0].caFile, c.caFile);
        EXPECT_EQ(http.sessions[0].verifyPeer, c.verifyPeer);
    }
}

TEST_F(WctpCarrierTest, APageNoDocumentCanCarryIsNotPostedAndMayGoElsewhere)
{
    const std::unique_ptr<PageCarrier> carrier = made(enterpriseLine);
    const std::unique_ptr<CarrierSession> session = carrier->openSession(context);
    session->begin();
    // \a is the control character 07h, which XML 1.0 cannot carry even as a character reference.
    // The page therefore fails before anything is posted; as no carrier has seen it, the failure
    // is not permanent, and the session stays open because the connection was not at fault.
    const PageOutcome outcome = session->deliver(page("Ann Lee", "5553456", "bell \a here"));
    EXPECT_EQ(outcome.result, PageResult::failed);
    EXPECT_FALSE(outcome.permanent);
    EXPECT_EQ(outcome.reason, "gw: cannot be sent by WCTP: the text holds the control character 07h");
    EXPECT_TRUE(http.posts.empty());
    EXPECT_TRUE(session->state().open);
}

TEST_F(WctpCarrierTest, TheCheckAsksForTheVersionsAndSaysWhatCame)
{
    // Answered means that the far end spoke WCTP, so even a failure counts, with or without the
    // confirmation around it, while an HTTP 404 does not. The state lists the supported versions
    // in the order they came, then the responder in brackets. Unlike a page's reason it does not
    // begin with the carrier's name.
    const struct {
        const char* name;
        HttpResponse answer;
        bool answered;
        std::string state;
    } cases[] = {
        {"a version response",
         answered("<wctp-VersionResponse responder=\"Acme WCTP\"><wctp-DTDSupport supportedDTD=\"wctp-dtd-v1r1\"/>"
                  "<wctp-DTDSupport supportedDTD=\"wctp-dtd-v1r3\"/></wctp-VersionResponse>"),
         true, "WCTP wctp-dtd-v1r1 wctp-dtd-v1r3 (Acme WCTP)"},
        {"a WCTP failure is an answer", failure("300", "Not supported"), true, "failed: 300 Not supported"},
        {"a bare WCTP failure too", answered("<wctp-Failure errorCode=\"300\" errorText=\"No\"/>"), true,
         "failed: 300 No"},
        {"HTTP 404", {HttpFault::none, true, 404, "", ""}, false, "failed: HTTP status 404"},
        {"nobody listening", broken(HttpFault::unreachable, false, "Connection refused"), false,
         "failed for now: Connection refused"},
    };
    const std::unique_ptr<PageCarrier> carrier = made(enterpriseLine);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http = {};
        http.answers = {c.answer};
        const CarrierCheck check = carrier->check(context);
        EXPECT_EQ(check.answered, c.answered);
        EXPECT_EQ(check.state, c.state);
        ASSERT_EQ(http.posts.size(), 1u);
        EXPECT_NE(http.posts[0].body.find("<wctp-VersionQuery inquirer=\"desk\"/>"), std::string::npos);
        // The line used has a code, so this shows that the query leaves it out, not that there was
        // none to send.
        EXPECT_EQ(http.posts[0].body.find("S3cr"), std::string::npos);  // a query carries no code
    }
}

TEST_F(WctpCarrierTest, ALineWithoutASenderMakesNoCarrier)
{
    // The parser accepts this line, as carrierOf() expects, so the missing sender is first noticed
    // by makeCarrier(), which answers with a null carrier and a reason naming the carrier and the
    // setting it needs.
    const CarrierMade made = makeCarrier(carrierOf("gw wctp+https://gw.example.net/wctp code=c0de"));
    EXPECT_EQ(made.carrier, nullptr);
    EXPECT_EQ(made.reason, "gw: a WCTP carrier needs sender=");
}
