// The SNPP protocol engine fed scripts of client lines: the reply to each
// command, the transaction the owner is given, and the hostile clients (long
// lines, NUL bytes, floods, a DATA that never ends) that must leave the
// session answering with RFC 1861's codes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "gateway/snpp_session.h"

namespace {

// The gateway as far as a session sees it: a few recipients, logins, a clock.
struct FakeOwner : SnppSessionOwner {
    // The number with each name is the longest text that recipient's carrier takes. Names match
    // whole, blanks and case included. The values are spread on purpose: a text of 50 fits 80 but
    // not 40, and 239 leaves room for the 100 characters of the DATA test.
    std::map<std::string, size_t> known{{"5551234", 80}, {"Ann Lee", 80}, {"night shift", 40}, {"5559999", 239}};
    std::map<std::string, std::string> passwords;  // empty: no password file
    // Indexed by the count of failures so far; a failure past the end of the list has no delay.
    // With {0, 2000} the first wrong login is answered at once and the second waits 2000 ms.
    std::vector<int64_t> loginDelays;              // the delay of each failed login in turn
    int failedLogins = 0;
    // A fixed clock, so HOLD times compare the same on every run: 2608051130 lies after it,
    // 200101000000 before it. The 3600 is the offset in seconds of the program's clock from UTC.
    ProgramClock now{1'780'000'000, 3600};
    std::vector<SnppTransaction> delivered;
    std::vector<SnppTransaction> held;
    bool holdFails = false;
    // When set, deliver() answers at once with these outcomes.
    std::optional<std::vector<SnppPageOutcome>> answerAtOnce;

    bool loginRequired() override { return !passwords.empty(); }
    SnppLoginCheck checkLogin(const std::string& user, const std::string& password) override
    {
        const auto it = passwords.find(user);
        if (it != passwords.end() && it->second == password) return {true, 0};
        // The count is raised after it is read, so n is the index of this failure. An unknown user
        // and a wrong password take the same path and both use up a delay.
        const size_t n = static_cast<size_t>(failedLogins++);
        return {false, n < loginDelays.size() ? loginDelays[n] : 0};
    }
    SnppRecipientCheck resolveRecipient(const std::string& recipient) override
    {
        const auto it = known.find(recipient);
        if (it == known.end()) return {};
        return {true, it->second};
    }
    ProgramClock clock() override { return now; }
    SnppHoldResult holdPage(const SnppTransaction& t) override
    {
        if (holdFails) return {false, 0, "No space left on device"};
        held.push_back(t);
        // The number is taken after the push, so the first held page is 1, the second 2.
        return {true, held.size(), {}};
    }
    void deliver(SnppSession& session, const SnppTransaction& t) override
    {
        // Recorded before the answer is given, because deliveryFinished() may run pipelined
        // commands up to the next SEND and so call deliver() again. Pushed later, the transactions
        // could end up in the wrong order.
        delivered.push_back(t);
        if (answerAtOnce) session.deliveryFinished(*answerAtOnce);
    }
};

// The reply lines in the session's output, without their CR LF.
std::vector<std::string> replyLines(SnppSession& session)
{
    std::vector<std::string> lines;
    // Taking the replies empties the session's output, so a test sees just what was answered since
    // its last look. Replies left untaken turn up in front of the next ones.
    const std::string text = session.takeReplies();
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a reply without CR LF: " << testing::PrintToString(text.substr(at));
        // Going on would set the position to npos + 2, which wraps round to 1, and the loop would
        // read the same text for ever.
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The three-digit codes of the replies.
std::vector<std::string> codes(const std::vector<std::string>& lines)
{
    std::vector<std::string> found;
    for (const std::string& l : lines) found.push_back(l.substr(0, 3));
    return found;
}

// Sends the bytes in one call and returns the codes that came back at once. It also expects every
// byte to be accepted, so a test of a session that refuses input calls receive() itself. While a
// SEND is outstanding the result is empty, since nothing is answered until the owner reports.
std::vector<std::string> feed(SnppSession& session, const std::string& bytes)
{
    EXPECT_EQ(session.receive(bytes), bytes.size());
    return codes(replyLines(session));
}

using Codes = std::vector<std::string>;

std::string times(int n, const std::string& text)
{
    std::string all;
    for (int i = 0; i < n; ++i) all += text;
    return all;
}

// Joins two lists of codes; the first is taken by value, so the caller's list stays as it was.
Codes then(Codes first, const Codes& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

class SnppSessionTest : public ::testing::Test {
protected:
    FakeOwner owner;
    SnppLimits limits;
    // Declared after the owner, so it is destroyed first, while the owner it was built with still
    // exists.
    std::unique_ptr<SnppSession> session;

    // Opens a fresh session and takes its 220 greeting, so later looks at the replies start with
    // the first command. Limits must be set before this call. A second call destroys the earlier
    // session, and references to that one dangle, but the owner keeps its deliveries, held pages
    // and failure count.
    SnppSession& start()
    {
        session = std::make_unique<SnppSession>(owner, limits);
        EXPECT_EQ(codes(replyLines(*session)), Codes{"220"});
        return *session;
    }
};

// One client script with the codes it must draw, in order, and whether the session is closed once
// the whole script has been read.
struct ScriptCase {
    const char* name;
    std::string script;  // what the client sends, all at once
    Codes replies;
    bool closed;
};

}  // namespace

TEST_F(SnppSessionTest, EachScriptGetsTheCodesOfRfc1861)
{
    // The length is given because a string built from the bare literal would stop at the NUL and
    // be empty.
    const std::string nul("\0", 1);
    // None of these scripts gets as far as a delivery, so they can share one owner. In the
    // error-count cases nine bad lines leave the session open; the tenth gets its own 500 and then
    // a 421, and the RESE behind it goes unanswered. Recognised commands of a higher level also
    // answer 500 but do not count, so ten PINGs are followed by a normal 250.
    const ScriptCase cases[] = {
        {"one page with MESS", "PAGE 5551234\r\nMESS Disk full\r\nQUIT\r\n", {"250", "250", "221"}, true},
        {"LF alone ends a line", "PAGE 5551234\nMESS Disk full\nQUIT\n", {"250", "250", "221"}, true},
        {"full command names and lower case", "pager 5551234\r\nmessage hi\r\nreset\r\n", {"250", "250", "250"}, false},
        {"a prefix shorter than four letters", "PAG 5551234\r\n", {"500"}, false},
        {"a word that is longer than the command", "PAGEXYZ 5551234\r\n", {"500"}, false},
        {"SEND before PAGE", "SEND\r\n", {"503"}, false},
        {"SEND without a text", "PAGE 5551234\r\nSEND\r\n", {"250", "503"}, false},
        {"SEND without a recipient", "MESS hello\r\nSEND\r\n", {"250", "503"}, false},
        {"a second MESS", "MESS one\r\nMESS two\r\n", {"250", "503"}, false},
        {"DATA after MESS", "MESS one\r\nDATA\r\n", {"250", "503"}, false},
        {"an empty MESS", "MESS\r\nMESS   \r\n", {"550", "550"}, false},
        {"an unknown recipient", "PAGE 5550000\r\n", {"550"}, false},
        {"PAGE without an argument", "PAGE\r\n", {"550"}, false},
        {"a user and a group by name", "PAGE Ann Lee\r\nPAGE night shift\r\n", {"250", "250"}, false},
        {"RESE clears the transaction",
         "PAGE 5551234\r\nMESS x\r\nRESE\r\nSEND\r\n",
         {"250", "250", "250", "503"},
         false},
        {"HELP", "HELP\r\n", then(Codes(12, "214"), {"250"}), false},
        {"level 3 and level 2 options answer 500", "2WAY\r\nPING 5551234\r\nALER 1\r\nCOVE 2\r\nKTAG 1 2\r\n",
         Codes(5, "500"), false},
        {"LEVE 0 to 11",
         "LEVE 0\r\nLEVE 11\r\nLEVE 12\r\nLEVE x\r\nLEVE\r\n",
         {"250", "250", "550", "550", "550"},
         false},
        {"CALL and SUBJ", "CALL nagios\r\nSUBJ disk\r\nCALL\r\n", {"250", "250", "550"}, false},
        {"HOLD forms",
         "HOLD 2608051130\r\nHOLD 260805113000 -0600\r\nHOLD 260230\r\nHOLD 261305113000\r\n",
         {"250", "250", "550", "550"},
         false},
        {"LOGI without a password file", "LOGI ops secret\r\nPAGE 5551234\r\n", {"250", "250"}, false},
        {"an empty line", "\r\n", {"500"}, false},
        {"a NUL in the command word", "PA" + nul + "GE 5551234\r\n", {"500"}, false},
        {"a NUL in the text", "MESS a" + nul + "b\r\n", {"550"}, false},
        {"a NUL in the recipient", "PAGE 555" + nul + "1234\r\n", {"550"}, false},
        {"an escape in the caller", "CALL \x1b[2J\r\n", {"550"}, false},
        {"nine unknown commands and the session goes on", times(9, "XXXX\r\n") + "RESE\r\n",
         then(Codes(9, "500"), {"250"}), false},
        {"ten unknown commands then 421", times(10, "XXXX\r\n") + "RESE\r\n", then(Codes(10, "500"), {"421"}), true},
        {"unknown, empty and long lines count together",
         times(4, "XXXX\r\n") + times(3, "\r\n") + times(3, std::string(600, 'A') + "\r\n"),
         then(Codes(10, "500"), {"421"}), true},
        {"ten level 3 commands are no errors", times(10, "PING\r\n") + "RESE\r\n", then(Codes(10, "500"), {"250"}),
         false},
        {"nothing is read after QUIT", "QUIT\r\nPAGE 5551234\r\n", {"221"}, true},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        SnppSession& s = start();
        // Input after the close is still accepted and dropped: feed() expects the full byte count
        // even for the PAGE that follows QUIT.
        EXPECT_EQ(feed(s, c.script), c.replies);
        EXPECT_EQ(s.isClosed(), c.closed);
        EXPECT_TRUE(owner.delivered.empty());
    }
}

TEST_F(SnppSessionTest, SendAnswersOnlyWhenTheOwnerReportsAndKeepsWhatTheClientSentMeanwhile)
{
    SnppSession& s = start();
    // Four commands but three codes: the reply to SEND is owed until deliveryFinished().
    EXPECT_EQ(feed(s, "PAGE 5551234\r\nPAGE night shift\r\nMESS Disk full\r\nSEND\r\n"), (Codes{"250", "250", "250"}));
    ASSERT_TRUE(s.isWaitingForDelivery());
    ASSERT_EQ(owner.delivered.size(), 1u);
    EXPECT_EQ(owner.delivered[0].recipients, (std::vector<std::string>{"5551234", "night shift"}));
    EXPECT_EQ(owner.delivered[0].text, "Disk full");

    // A client that does not wait for the reply: its next page is kept.
    EXPECT_EQ(feed(s, "PAGE Ann Lee\r\nMESS second\r\nSEND\r\nQUIT\r\n"), Codes{});
    // The second SEND was only stored; one transaction is out at a time.
    EXPECT_EQ(owner.delivered.size(), 1u);

    // Reporting the first page releases its 250 and then runs the kept input: PAGE and MESS answer
    // 250 each, and SEND hands over the second page and waits again. QUIT stays unread behind it,
    // which is why there is no 221 yet.
    s.deliveryFinished({{"5551234", SnppPageResult::sent, {}}, {"night shift", SnppPageResult::sent, {}}});
    EXPECT_EQ(codes(replyLines(s)), (Codes{"250", "250", "250"}));
    ASSERT_EQ(owner.delivered.size(), 2u);
    EXPECT_EQ(owner.delivered[1].recipients, std::vector<std::string>{"Ann Lee"});
    EXPECT_TRUE(s.isWaitingForDelivery());

    s.deliveryFinished({{"Ann Lee", SnppPageResult::sent, {}}});
    EXPECT_EQ(codes(replyLines(s)), (Codes{"250", "221"}));
    EXPECT_TRUE(s.isClosed());
}

TEST_F(SnppSessionTest, AnOwnerThatAnswersAtOnceLetsThePipelinedCommandsRunInOrder)
{
    // With this set, deliver() calls back into the session before receive() has returned. Seven
    // commands must still give seven codes in the order they were sent.
    owner.answerAtOnce = std::vector<SnppPageOutcome>{{"5551234", SnppPageResult::sent, {}}};
    SnppSession& s = start();
    EXPECT_EQ(feed(s, "PAGE 5551234\r\nMESS one\r\nSEND\r\nPAGE 5551234\r\nMESS two\r\nSEND\r\nQUIT\r\n"),
              (Codes{"250", "250", "250", "250", "250", "250", "221"}));
    ASSERT_EQ(owner.delivered.size(), 2u);
    EXPECT_EQ(owner.delivered[1].text, "two");
}

TEST_F(SnppSessionTest, SendsReplyTellsWhatBecameOfEachPage)
{
    using R = SnppPageResult;
    // The reply is built from the outcomes alone. One failure makes it a 554 that names refusals
    // as well, refusals without a failure make it a 550, and the detail of a page that was sent
    // ("ref 17") does not appear.
    const struct {
        const char* name;
        std::vector<SnppPageOutcome> outcomes;
        std::string reply;
    } cases[] = {
        {"every page sent",
         {{"5551234", R::sent, "ref 17"}, {"Ann Lee", R::sent, {}}},
         "250 Message Sent Successfully"},
        {"a refusal: 550 with the carrier's text",
         {{"5551234", R::sent, {}}, {"Ann Lee", R::refused, "Invalid pager ID"}},
         "550 Failed, Ann Lee: Invalid pager ID"},
        {"a failure: 554 with the reason",
         {{"5551234", R::failed, "host busy after 3 tries"}},
         "554 Message Failed: 5551234: host busy after 3 tries"},
        {"a failure and a refusal: 554 naming both",
         {{"5551234", R::failed, "modem missing"}, {"Ann Lee", R::refused, "pager unknown"}},
         "554 Message Failed: 5551234: failed: modem missing; Ann Lee: refused: pager unknown"},
        {"no outcome at all", {}, "554 Message Failed: no page was sent"},
        {"a carrier's text with a line break",
         {{"5551234", R::refused, "bad\r\n250 forged"}},
         "550 Failed, 5551234: bad  250 forged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SnppSession& s = start();
        feed(s, "PAGE 5551234\r\nMESS x\r\nSEND\r\n");
        // The outcomes need not match the transaction: the page went to 5551234 alone, while some
        // cases report on Ann Lee too.
        s.deliveryFinished(c.outcomes);
        // The whole list is compared, not just the codes. If the carrier's CR LF went through
        // unchanged, the last case would give two lines, the second reading as a reply of its own;
        // each of the two characters becomes a blank instead.
        EXPECT_EQ(replyLines(s), std::vector<std::string>{c.reply});
        EXPECT_FALSE(s.isWaitingForDelivery());
        // The transaction ended with SEND.
        EXPECT_EQ(feed(s, "SEND\r\n"), Codes{"503"});
    }
}

TEST_F(SnppSessionTest, TheTransactionCarriesSubjectCallerLevelAndLogin)
{
    SnppSession& s = start();
    // Seven commands, six codes, as SEND is still waiting. LOGI is accepted although there is no
    // password file, and its name still travels with the page.
    EXPECT_EQ(
        feed(s, "LOGI ops x\r\nSUBJ Disk\r\nCALL nagios\r\nLEVE 0\r\nPAGE 5559999\r\nMESS  db1 at\t95%  \r\nSEND\r\n"),
        Codes(6, "250"));
    ASSERT_EQ(owner.delivered.size(), 1u);
    const SnppTransaction& t = owner.delivered[0];
    EXPECT_EQ(t.text, "Disk\ndb1 at 95%");  // the subject first, a tab made a blank, the blanks around trimmed
    EXPECT_EQ(t.callerId, "nagios");
    EXPECT_EQ(t.level, 0);
    EXPECT_EQ(t.login, "ops");
    EXPECT_FALSE(t.holdUntilUtc);
}

TEST_F(SnppSessionTest, DataTextsAreUnstuffedKeepTheirLineBreaksAndAreBounded)
{
    // Low enough for short texts to reach it, and set before start() since the session is built
    // with it.
    limits.defaultTextLimit = 100;
    const std::string nul("\0", 1);
    // One leading dot is taken off a line that is more than a lone dot: "..hidden" becomes
    // ".hidden" and ". " becomes a blank. Line breaks count towards the bound, and a text that is
    // refused is still read up to its closing dot, so the 550 comes there and not in the middle.
    // Fifty lines of 8 characters are far past 100, yet they draw a single 550.
    const struct {
        const char* name;
        std::string lines;  // after DATA
        std::string reply;  // the code after the "."
        std::string text;   // what SEND delivers, when the text was taken
    } cases[] = {
        {"two lines", "line one\r\nline two\r\n.\r\n", "250", "line one\nline two"},
        {"LF line ends", "line one\nline two\n.\n", "250", "line one\nline two"},
        {"dot-stuffed lines", "..\r\n..hidden\r\n.x\r\n.\r\n", "250", ".\n.hidden\nx"},
        {"empty lines within kept, at the end dropped", "a\r\n\r\nb\r\n\r\n\r\n.\r\n", "250", "a\n\nb"},
        {"a dot with a blank does not end it", ". \r\nend\r\n.\r\n", "250", " \nend"},
        {"an empty text", ".\r\n", "550", ""},
        {"only empty lines", "\r\n\r\n.\r\n", "550", ""},
        {"a NUL byte", "a" + nul + "b\r\n.\r\n", "550", ""},
        {"a bare CR within a line", "a\rb\r\n.\r\n", "550", ""},
        {"one character too many", std::string(101, 'x') + "\r\n.\r\n", "550", ""},
        {"many lines past the bound", times(50, "abcdefgh\r\n") + ".\r\n", "550", ""},
        {"a 10 KB line", std::string(10240, 'x') + "\r\n.\r\n", "550", ""},
        {"exactly the bound", std::string(100, 'x') + "\r\n.\r\n", "250", std::string(100, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The owner outlives the session of each case; without this the second accepted text would
        // find two deliveries.
        owner.delivered.clear();
        SnppSession& s = start();
        EXPECT_EQ(feed(s, "DATA\r\n" + c.lines), (Codes{"354", c.reply}));
        if (c.reply != "250") continue;
        // This recipient takes 239 characters. One of those with 80 would be refused after the
        // text of exactly 100, and SEND would have nobody to page.
        feed(s, "PAGE 5559999\r\nSEND\r\n");
        ASSERT_EQ(owner.delivered.size(), 1u);
        EXPECT_EQ(owner.delivered[0].text, c.text);
    }
}

TEST_F(SnppSessionTest, ADataTextThatNeverEndsSendsNothing)
{
    SnppSession& s = start();
    // After the 354 every line is text until a lone dot, so SEND and QUIT here are neither run nor
    // answered. The 100000 bytes without a line end are accepted all the same, as feed() checks.
    EXPECT_EQ(feed(s, "PAGE 5551234\r\nDATA\r\nfirst\r\nSEND\r\nQUIT\r\n" + std::string(100000, 'y')),
              (Codes{"250", "354"}));
    // The client goes away here: the owner drops the session, nothing went out.
    EXPECT_TRUE(owner.delivered.empty());
    EXPECT_FALSE(s.isClosed());
}

TEST_F(SnppSessionTest, TheTextBoundIsTheSmallestOfTheRecipientsCarriers)
{
    const std::string fifty(50, 'x');
    // The bound works in whichever order text, subject and recipients arrive, and the command that
    // would break it is the one refused. A refused recipient leaves no trace: after night shift
    // gets its 550, 5551234 is still accepted. In the last case 35 characters, a line break and a
    // subject of 5 make 41, over the 40 allowed; with the subject of 4 it is exactly 40.
    const struct {
        const char* name;
        std::string script;
        Codes replies;
    } cases[] = {
        {"a text too long for the recipient given", "PAGE night shift\r\nMESS " + fifty + "\r\n", {"250", "550"}},
        {"a recipient whose carrier takes less than the text",
         "MESS " + fifty + "\r\nPAGE night shift\r\nPAGE 5551234\r\n",
         {"250", "550", "250"}},
        {"the smallest bound counts",
         "PAGE 5551234\r\nPAGE night shift\r\nMESS " + fifty + "\r\n",
         {"250", "250", "550"}},
        {"the default bound without recipients", "MESS " + std::string(240, 'x') + "\r\n", {"550"}},
        {"a subject that makes it too long",
         "PAGE night shift\r\nMESS " + std::string(35, 'x') + "\r\nSUBJ 12345\r\nSUBJ 1234\r\n",
         {"250", "250", "550", "250"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SnppSession& s = start();
        EXPECT_EQ(feed(s, c.script), c.replies);
    }
}

TEST_F(SnppSessionTest, RecipientsPastTheLimitAre552)
{
    limits.maxRecipients = 3;
    SnppSession& s = start();
    // The same number is sent four times, so repeats count towards the limit like different
    // recipients.
    EXPECT_EQ(feed(s, times(4, "PAGE 5551234\r\n")), (Codes{"250", "250", "250", "552"}));
}

TEST_F(SnppSessionTest, ACommandLineIs512BytesWithItsLineEnd)
{
    // Raised so that only the length of the line decides; under the default bound these texts
    // would be refused with 550 for being too long.
    limits.defaultTextLimit = 600;
    // "MESS " is 5 bytes: 5 + 505 + 2 and 5 + 506 + 1 both make 512, while 5 + 506 + 2 makes 513.
    const struct {
        const char* name;
        std::string line;
        std::string code;
    } cases[] = {
        {"512 bytes with CR LF", "MESS " + std::string(505, 'x') + "\r\n", "250"},
        {"512 bytes with LF", "MESS " + std::string(506, 'x') + "\n", "250"},
        {"513 bytes", "MESS " + std::string(506, 'x') + "\r\n", "500"},
        {"10 KB", "MESS " + std::string(10240, 'x') + "\r\n", "500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SnppSession& s = start();
        EXPECT_EQ(feed(s, c.line), Codes{c.code});
        // The line was discarded whole, not read as the start of the next.
        EXPECT_EQ(feed(s, "RESE\r\n"), Codes{"250"});
    }
}

TEST_F(SnppSessionTest, BytesArrivingOneByOneAnswerAsAWholeScriptDoes)
{
    const std::string script = "PAGE 5551234\r\nDATA\r\n..a\r\nb\r\n.\r\nSUBJ s\r\nSEND\r\n";
    SnppSession& s = start();
    // The view points at the loop's own variable, which changes with the next byte, so the session
    // has to keep its own copy of an unfinished line.
    for (char c : script) EXPECT_EQ(s.receive(std::string_view(&c, 1)), 1u);
    EXPECT_EQ(codes(replyLines(s)), (Codes{"250", "354", "250", "250"}));
    ASSERT_EQ(owner.delivered.size(), 1u);
    // The subject came after the text and is still put in front of it.
    EXPECT_EQ(owner.delivered[0].text, "s\n.a\nb");
}

TEST_F(SnppSessionTest, WithAPasswordFilePageNeedsASuccessfulLogin)
{
    // The password holds a blank, so LOGI must take all that follows the user name as the
    // password, not just the next word.
    owner.passwords = {{"ops", "right horse"}};
    SnppSession& s = start();
    EXPECT_EQ(feed(s, "PAGE 5551234\r\n"), Codes{"530"});
    EXPECT_EQ(feed(s, "LOGI ops wrong\r\nPAGE 5551234\r\n"), (Codes{"550", "530"}));
    EXPECT_EQ(feed(s, "LOGI\r\nLOGI nobody right horse\r\n"), (Codes{"550", "550"}));
    EXPECT_EQ(feed(s, "LOGI ops right horse\r\nPAGE 5551234\r\nMESS x\r\nSEND\r\n"), (Codes{"250", "250", "250"}));
    ASSERT_EQ(owner.delivered.size(), 1u);
    EXPECT_EQ(owner.delivered[0].login, "ops");
    // A later failed login takes the login back, for a transaction begun too.
    s.deliveryFinished({{"5551234", SnppPageResult::sent, {}}});
    // Five commands but six codes: the first 250 is the reply to the earlier SEND, released by
    // deliveryFinished() and not taken until now. The failed LOGI then bars both PAGE and SEND,
    // although the transaction was begun while logged in.
    EXPECT_EQ(feed(s, "PAGE 5551234\r\nMESS y\r\nLOGI ops wrong\r\nPAGE 5551234\r\nSEND\r\n"),
              (Codes{"250", "250", "250", "550", "530", "530"}));
    EXPECT_EQ(owner.delivered.size(), 1u);
}

TEST_F(SnppSessionTest, ANulInThePasswordIsNoLogin)
{
    owner.passwords = {{"ops", "pw"}};
    SnppSession& s = start();
    // Cut at the NUL, the password would read "pw" and match.
    EXPECT_EQ(feed(s, "LOGI ops pw" + std::string(1, '\0') + "tail\r\nPAGE 5551234\r\n"), (Codes{"550", "530"}));
}

TEST_F(SnppSessionTest, ASlowedLoginHoldsItsAnswerAndWhatFollowsUntilResumed)
{
    owner.passwords = {{"ops", "pw"}};
    owner.loginDelays = {0, 2000};
    SnppSession& s = start();
    EXPECT_EQ(feed(s, "LOGI ops a\r\n"), Codes{"550"});
    EXPECT_EQ(s.pauseMs(), 0);
    // The second failure holds back its own 550 and leaves the two lines behind it unread, though
    // their bytes are accepted. Otherwise a client could go on trying passwords without waiting
    // for the answer.
    EXPECT_EQ(feed(s, "LOGI ops b\r\nLOGI ops pw\r\nPAGE 5551234\r\n"), Codes{});
    EXPECT_EQ(s.pauseMs(), 2000);
    EXPECT_EQ(owner.failedLogins, 2);  // the next login waits too
    // The test does not wait the 2000 ms: the session only states the pause, and it is the owner
    // that calls resume() when it is over.
    s.resume();
    EXPECT_EQ(codes(replyLines(s)), (Codes{"550", "250", "250"}));
    EXPECT_EQ(s.pauseMs(), 0);
}

TEST_F(SnppSessionTest, AHeldPageIsKeptByTheOwnerAndAPastHoldGoesAtOnce)
{
    SnppSession& s = start();
    // The program's clock reads an hour ahead of UTC.
    EXPECT_EQ(feed(s, "HOLD 2608051130\r\nPAGE 5551234\r\nMESS later\r\nSEND\r\n"),
              (Codes{"250", "250", "250", "250"}));
    ASSERT_EQ(owner.held.size(), 1u);
    EXPECT_TRUE(owner.delivered.empty());
    // A HOLD time without an offset is read on the program's clock, so 11:30 less the 3600 seconds
    // is 10:30 UTC.
    EXPECT_EQ(owner.held[0].holdUntilUtc, parseUtc("2026-08-05T10:30:00Z"));
    EXPECT_EQ(owner.held[0].text, "later");
    EXPECT_FALSE(s.isWaitingForDelivery());

    // Only three codes this time. The hold is already past, so the page goes to deliver() with its
    // hold time cleared, and SEND waits for the outcome; a page that is held gets its 250 at once.
    EXPECT_EQ(feed(s, "HOLD 200101000000 +0000\r\nPAGE 5551234\r\nMESS now\r\nSEND\r\n"), (Codes{"250", "250", "250"}));
    ASSERT_EQ(owner.delivered.size(), 1u);
    EXPECT_FALSE(owner.delivered[0].holdUntilUtc);
    s.deliveryFinished({{"5551234", SnppPageResult::sent, {}}});
    // Takes the reply to SEND, which would otherwise stand first among the codes of the next
    // script.
    replyLines(s);

    // HOLD belongs to the transaction: RESE and SEND end it.
    EXPECT_EQ(feed(s, "HOLD 2608051130\r\nRESE\r\nPAGE 5551234\r\nMESS x\r\nSEND\r\n"),
              (Codes{"250", "250", "250", "250"}));
    EXPECT_EQ(owner.delivered.size(), 2u);
    EXPECT_EQ(owner.held.size(), 1u);
}

TEST_F(SnppSessionTest, APageThatCannotBeHeldIs554)
{
    owner.holdFails = true;
    SnppSession& s = start();
    feed(s, "HOLD 2608051130\r\nPAGE 5551234\r\nMESS later\r\n");
    const std::string sent = "SEND\r\n";
    // Not through feed(), which would return the codes only; the reason in the reply is checked
    // too.
    s.receive(sent);
    const std::vector<std::string> lines = replyLines(s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 4), "554 ");
    EXPECT_NE(lines[0].find("No space left on device"), std::string::npos) << lines[0];
}

TEST_F(SnppSessionTest, WhileAReplyWaitsTheClientMaySendOnlyABoundedAmount)
{
    limits.maxHeldInputBytes = 100;
    SnppSession& s = start();
    feed(s, "PAGE 5551234\r\nMESS x\r\nSEND\r\n");
    const std::string flood = times(40, "RESE\r\n");  // 240 bytes
    // The first 100 bytes are 16 whole RESE lines (96 bytes) and the four letters of the 17th
    // without its line end.
    EXPECT_EQ(s.receive(flood), 100u);
    EXPECT_EQ(s.inputRoom(), 0u);
    EXPECT_EQ(s.receive(flood.substr(100)), 0u);
    s.deliveryFinished({{"5551234", SnppPageResult::sent, {}}});
    EXPECT_EQ(codes(replyLines(s)), then({"250"}, Codes(16, "250")));  // SEND, then the 16 whole lines kept
    // The remaining 140 bytes begin with the CR LF that completes the 17th RESE, and 23 whole
    // lines follow: 24 replies, which with the 16 before make all 40.
    EXPECT_EQ(s.receive(flood.substr(100)), 140u);
    EXPECT_EQ(codes(replyLines(s)), Codes(24, "250"));
}

TEST_F(SnppSessionTest, TheOwnerEndsASessionWith421)
{
    SnppSession& idle = start();
    idle.timedOut();
    EXPECT_EQ(codes(replyLines(idle)), Codes{"421"});
    EXPECT_TRUE(idle.isClosed());
    // All 14 bytes are reported as taken although the session is closed, and no reply comes of
    // them.
    EXPECT_EQ(idle.receive("PAGE 5551234\r\n"), 14u);
    EXPECT_TRUE(replyLines(idle).empty());

    // This destroys the timed-out session, so idle must not be used from here on.
    SnppSession& stopping = start();
    stopping.serviceEnding();
    EXPECT_EQ(replyLines(stopping), std::vector<std::string>{"421 Gateway Service Unavailable"});
}

TEST_F(SnppSessionTest, ADeliveryAnsweredAtOnceWhileHeldInputIsReadRunsEachCommandOnce)
{
    SnppSession& s = start();
    feed(s, "PAGE 5551234\r\nMESS one\r\nSEND\r\n");
    EXPECT_EQ(feed(s, "PAGE 5551234\r\nMESS two\r\nSEND\r\nPAGE 5551234\r\nMESS three\r\nSEND\r\nQUIT\r\n"), Codes{});
    // Set only now, so the first SEND really waits and the rest is stored. The next deliveries are
    // then answered from inside deliveryFinished() while it works through that stored input. A
    // command read twice there would show as extra codes: eight are due, one for the first SEND
    // and seven for the stored commands.
    owner.answerAtOnce = std::vector<SnppPageOutcome>{{"5551234", SnppPageResult::sent, {}}};
    s.deliveryFinished({{"5551234", SnppPageResult::sent, {}}});
    EXPECT_EQ(codes(replyLines(s)), (Codes{"250", "250", "250", "250", "250", "250", "250", "221"}));
    ASSERT_EQ(owner.delivered.size(), 3u);
    EXPECT_EQ(owner.delivered[1].text, "two");
    EXPECT_EQ(owner.delivered[2].text, "three");
}
