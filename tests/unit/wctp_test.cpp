// WCTP documents and answers: each document read back with an XML parser and
// checked against the structure of its DTD (and validated by xmllint against
// tests/e2e/wctp_subset.dtd), texts escaped and coming back whole, and every
// kind of answer a carrier gives classified.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "paging/wctp.h"

namespace {

// The path goes between single quotes into the shell command dtdProblems builds, so it must not
// hold a single quote itself.
const std::string dtdFile = std::string(QB_SOURCE_DIR) + "/tests/e2e/wctp_subset.dtd";

// Builds a submission that is valid for either form. The security code chooses the form: with an
// empty code the message ID is left empty too, and the tests then expect a
// wctp-SubmitClientMessage; with any other code they expect a wctp-SubmitRequest, which needs the
// ID. Tests of bad input start from this and spoil one field. The text is in CP437, not UTF-8.
WctpSubmission page(WctpVersion version, const std::string& code, const std::string& text = "Boiler 2 down")
{
    WctpSubmission s;
    s.version = version;
    s.senderId = "quillbeam-ops";
    s.securityCode = code;
    s.messageId = code.empty() ? "" : "QB0123456789a-4d2-1";
    s.recipientId = "5551234";
    s.text = text;
    return s;
}

// Keeps the parsed tree and the parse result together. The nodes that root() and at() give out are
// only handles into document, so a Parsed must outlive every node taken from it.
struct Parsed {
    pugi::xml_document document;
    pugi::xml_parse_result result;
    explicit Parsed(const std::string& xml)
    {
        // parse_default drops the XML declaration and the DOCTYPE, so both are asked for by flag;
        // without them first_child() would already be the root element. parse_default also turns a
        // literal CR LF into LF, so a CR comes back only if the document wrote it as a character
        // reference.
        result = document.load_string(xml.c_str(), pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype);
    }
    // document_element() skips the declaration and the DOCTYPE that the parse flags keep as nodes
    // before the root.
    pugi::xml_node root() const { return document.document_element(); }
};

// Gives the names in document order, so comparing the whole vector checks order and count as well
// as presence: a missing, extra or misplaced element fails it.
std::vector<std::string> elementChildren(const pugi::xml_node& node)
{
    std::vector<std::string> names;
    for (const pugi::xml_node& child : node.children())
        if (child.type() == pugi::node_element) names.emplace_back(child.name());
    return names;
}

// As with elementChildren, the comparison with a whole list also fails on an attribute that should
// not be there, not just on one that is missing.
std::vector<std::string> attributeNames(const pugi::xml_node& node)
{
    std::vector<std::string> names;
    for (const pugi::xml_attribute& a : node.attributes()) names.emplace_back(a.name());
    return names;
}

// The node reached from node by a path of element names, each the only
// element of that name there.
pugi::xml_node at(pugi::xml_node node, std::initializer_list<const char*> path)
{
    // A name that is not found gives pugixml's null node, and a child of a null node is null
    // again, so a wrong path ends in a null node instead of a crash.
    for (const char* name : path) node = node.child(name);
    return node;
}

// A missing element reads as "" here, the same as an empty one. For the empty text the result
// alone therefore doesn't prove the payload is there; the DTD check beside it has to.
std::string alphanumericOf(const Parsed& parsed, const char* operation)
{
    return at(parsed.root(), {operation, "wctp-Payload", "wctp-Alphanumeric"}).text().get();
}

// xmllint's verdict on the document against the subset DTD: "" when valid,
// else what it said.
std::string dtdProblems(const std::string& xml)
{
    // mkstemp writes the real name over the X's, so this must be a writable array, and name is the
    // path of the file from then on.
    char name[] = "/tmp/quillbeam-wctp-XXXXXX";
    const int fd = ::mkstemp(name);
    // Every failure to run the check returns a text that isn't empty, so a test expecting "" fails
    // rather than passing unchecked.
    if (fd < 0) return "no temporary file";
    ::close(fd);
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before xmllint opens it. Binary mode keeps the document's bytes as they are.
    std::ofstream(name, std::ios::binary) << xml;
    // --nonet keeps xmllint from fetching the DTD that the DOCTYPE names over HTTP, and --dtdvalid
    // checks against the local file instead. xmllint reports problems on stderr while popen reads
    // only stdout, hence 2>&1.
    const std::string command = "xmllint --nonet --noout --dtdvalid '" + dtdFile + "' '" + name + "' 2>&1";
    std::string said;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "xmllint could not be run";
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe)) said += chunk;
    // The output has been read to its end by now, so xmllint can't be stuck on a full pipe while
    // pclose waits for it. The status is 0 only when the command exited with 0; if xmllint isn't
    // installed, the shell exits with 127 and its message is returned as the problem.
    const int status = ::pclose(pipe);
    std::remove(name);
    return status == 0 ? "" : "xmllint: " + said;
}

}  // namespace

// Runs both forms in both versions through the same checks: first the prologue and root, which
// depend on the version alone, then the header, which depends on the form, and last the payload,
// which both forms share.
TEST(WctpDocumentTest, EachFormAndVersionHasTheStructureOfItsDtd)
{
    const struct {
        const char* name;
        WctpVersion version;
        std::string code;
        const char* dtd;
    } cases[] = {
        {"enterprise 1.1", WctpVersion::v1_1, "s3cret", "wctp-dtd-v1r1"},
        {"enterprise 1.3", WctpVersion::v1_3, "s3cret", "wctp-dtd-v1r3"},
        {"transient client 1.1", WctpVersion::v1_1, "", "wctp-dtd-v1r1"},
        {"transient client 1.3", WctpVersion::v1_3, "", "wctp-dtd-v1r3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks on the document and the parse are ASSERTs because the rest reads nodes of the
        // tree; going on without a document would only add failures that hide the first one.
        const WctpDocument document = wctpSubmitDocument(page(c.version, c.code));
        ASSERT_TRUE(document.made()) << document.fault;
        const Parsed parsed(document.xml);
        ASSERT_TRUE(parsed.result) << parsed.result.description();

        // With the flags Parsed uses, the declaration is the first node of the document and the
        // DOCTYPE its next sibling, so this also proves that nothing stands between them.
        const pugi::xml_node declaration = parsed.document.first_child();
        ASSERT_EQ(declaration.type(), pugi::node_declaration);
        EXPECT_STREQ(declaration.attribute("version").value(), "1.0");
        EXPECT_STREQ(declaration.attribute("encoding").value(), "UTF-8");
        const pugi::xml_node doctype = declaration.next_sibling();
        ASSERT_EQ(doctype.type(), pugi::node_doctype);
        // pugixml gives the DOCTYPE's text without the leading "<!DOCTYPE" and the closing ">".
        // The root's name, the SYSTEM keyword and the quoting must all match exactly.
        EXPECT_EQ(std::string(doctype.value()),
                  std::string("wctp-Operation SYSTEM \"http://dtd.wctp.org/") + c.dtd + ".dtd\"");

        const pugi::xml_node root = parsed.root();
        EXPECT_STREQ(root.name(), "wctp-Operation");
        // The same DTD name has to appear in the DOCTYPE, in the wctpVersion attribute and as the
        // result of wctpDtdName, so all three are compared with the one string of the case.
        EXPECT_STREQ(root.attribute("wctpVersion").value(), c.dtd);
        EXPECT_EQ(wctpDtdName(c.version), c.dtd);

        // The code of the case decides which operation to expect, as it does in
        // wctpSubmitDocument.
        if (!c.code.empty()) {
            EXPECT_EQ(elementChildren(root), std::vector<std::string>{"wctp-SubmitRequest"});
            const pugi::xml_node request = root.child("wctp-SubmitRequest");
            EXPECT_EQ(elementChildren(request), (std::vector<std::string>{"wctp-SubmitHeader", "wctp-Payload"}));
            const pugi::xml_node header = request.child("wctp-SubmitHeader");
            EXPECT_EQ(elementChildren(header),
                      (std::vector<std::string>{"wctp-Originator", "wctp-MessageControl", "wctp-Recipient"}));
            const pugi::xml_node originator = header.child("wctp-Originator");
            // The order is checked too, since attributeNames keeps the order of the document.
            EXPECT_EQ(attributeNames(originator), (std::vector<std::string>{"senderID", "securityCode"}));
            EXPECT_STREQ(originator.attribute("senderID").value(), "quillbeam-ops");
            EXPECT_STREQ(originator.attribute("securityCode").value(), "s3cret");
            EXPECT_STREQ(header.child("wctp-MessageControl").attribute("messageID").value(), "QB0123456789a-4d2-1");
            EXPECT_STREQ(header.child("wctp-Recipient").attribute("recipientID").value(), "5551234");
            EXPECT_EQ(alphanumericOf(parsed, "wctp-SubmitRequest"), "Boiler 2 down");
        } else {
            EXPECT_EQ(elementChildren(root), std::vector<std::string>{"wctp-SubmitClientMessage"});
            const pugi::xml_node message = root.child("wctp-SubmitClientMessage");
            EXPECT_EQ(elementChildren(message), (std::vector<std::string>{"wctp-SubmitClientHeader", "wctp-Payload"}));
            const pugi::xml_node header = message.child("wctp-SubmitClientHeader");
            EXPECT_EQ(
                elementChildren(header),
                (std::vector<std::string>{"wctp-ClientOriginator", "wctp-ClientMessageControl", "wctp-Recipient"}));
            // The list must hold senderID alone: a securityCode attribute, even an empty one,
            // would fail the transient client form here.
            EXPECT_EQ(attributeNames(header.child("wctp-ClientOriginator")), std::vector<std::string>{"senderID"});
            EXPECT_STREQ(header.child("wctp-ClientOriginator").attribute("senderID").value(), "quillbeam-ops");
            EXPECT_STREQ(header.child("wctp-Recipient").attribute("recipientID").value(), "5551234");
            EXPECT_EQ(alphanumericOf(parsed, "wctp-SubmitClientMessage"), "Boiler 2 down");
        }
        // The payload must hold this one element and no other, whichever operation encloses it.
        EXPECT_EQ(elementChildren(
                      at(root, {c.code.empty() ? "wctp-SubmitClientMessage" : "wctp-SubmitRequest", "wctp-Payload"})),
                  std::vector<std::string>{"wctp-Alphanumeric"});
    }
}

// Sends each text through both forms and reads it back with two parsers. pugixml shows that the
// text survives, and xmllint, which is stricter, shows that the document is well formed and fits
// the DTD.
TEST(WctpDocumentTest, TextsAreEscapedAndComeBackWholeInUtf8)
{
    // Input bytes are CP437 and expected bytes UTF-8: 82h is é (C3 A9), E1h is ß (C3 9F), 9Bh is ¢
    // (C2 A2), and the box character C9h takes three bytes (E2 95 94). The literals are split
    // before the "e" because a hex escape takes every hex digit that follows, so \xE1e would be
    // one number too large for a char. "&amp; &lt; &#65;" comes back as typed only if its
    // ampersands are escaped themselves.
    const struct {
        const char* name;
        std::string cp437;
        std::string utf8;  // what a parser reads back
    } cases[] = {
        {"less-than and ampersand", "a<b && c", "a<b && c"},
        {"quotes and greater-than", "say \"hi\" it's > 5", "say \"hi\" it's > 5"},
        {"a closing tag in the text", "</wctp-Alphanumeric><x/>", "</wctp-Alphanumeric><x/>"},
        {"an entity written out", "&amp; &lt; &#65;", "&amp; &lt; &#65;"},
        {"CDATA's end", "]]>", "]]>"},
        {"CP437 letters",
         "caf\x82 Stra\xE1"
         "e \x9B",
         "caf\xC3\xA9 Stra\xC3\x9F"
         "e \xC2\xA2"},
        {"CP437 box and Greek", "\xB0\xC9\xE0\xEA", "\xE2\x96\x91\xE2\x95\x94\xCE\xB1\xCE\xA9"},
        {"CR LF kept as it is", "line 1\r\nline 2", "line 1\r\nline 2"},
        {"tab and LF", "a\tb\nc", "a\tb\nc"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        // The list holds char pointers, so each turn makes a string of its own. The empty one
        // selects the transient client form.
        for (const std::string code : {"s3cret", ""}) {
            SCOPED_TRACE(std::string(c.name) + (code.empty() ? ", transient client" : ", enterprise"));
            const WctpDocument document = wctpSubmitDocument(page(WctpVersion::v1_3, code, c.cp437));
            ASSERT_TRUE(document.made()) << document.fault;
            const Parsed parsed(document.xml);
            ASSERT_TRUE(parsed.result) << parsed.result.description() << "\n" << document.xml;
            // The operation's name has to follow the form, or the path finds nothing and the text
            // reads as "".
            EXPECT_EQ(alphanumericOf(parsed, code.empty() ? "wctp-SubmitClientMessage" : "wctp-SubmitRequest"), c.utf8);
            // pugixml leaves a bare ampersand in a text as it is, so "a && c" would come back
            // whole even if it had not been escaped. xmllint rejects such a document, which makes
            // this the line that tests that escape.
            EXPECT_EQ(dtdProblems(document.xml), "");
        }
    }
}

// Attribute values need more care than element text: the quote that delimits the value must be
// escaped as well as & and <. The values hold both kinds of quote, so the test doesn't depend on
// which kind the writer uses as delimiter.
TEST(WctpDocumentTest, IdentifiersWithXmlCharactersComeBackWhole)
{
    WctpSubmission s = page(WctpVersion::v1_1, "p&s\"w'd<>");
    s.senderId = "ops \"east\" & <west>";
    s.recipientId = "555'1234";
    const WctpDocument document = wctpSubmitDocument(s);
    ASSERT_TRUE(document.made()) << document.fault;
    const Parsed parsed(document.xml);
    ASSERT_TRUE(parsed.result) << parsed.result.description() << "\n" << document.xml;
    const pugi::xml_node header = at(parsed.root(), {"wctp-SubmitRequest", "wctp-SubmitHeader"});
    EXPECT_STREQ(header.child("wctp-Originator").attribute("senderID").value(), "ops \"east\" & <west>");
    EXPECT_STREQ(header.child("wctp-Originator").attribute("securityCode").value(), "p&s\"w'd<>");
    EXPECT_STREQ(header.child("wctp-Recipient").attribute("recipientID").value(), "555'1234");
    // The lenient parse above could accept an unescaped ampersand in an attribute; this check
    // would not.
    EXPECT_EQ(dtdProblems(document.xml), "");
}

// Each case starts from a valid enterprise page and spoils one thing, so the fault found can only
// come from that change.
TEST(WctpDocumentTest, WhatXmlCannotCarryIsRefusedAndTheCodeNeverShown)
{
    // The text is taken as a std::string so that it can hold a NUL. The NUL case gives its length,
    // 3, because a string built from the literal alone would end after "a".
    const auto withText = [](std::string text) { return page(WctpVersion::v1_1, "Zq9secret", std::move(text)); };
    // Applies the change to a finished page, which lets a case clear or replace any field, the
    // message ID included, that page() would have filled in.
    const auto with = [](auto change) {
        WctpSubmission s = page(WctpVersion::v1_1, "Zq9secret");
        change(s);
        return s;
    };
    const struct {
        const char* name;
        WctpSubmission page;
        // Only a part of the expected message, looked for with find, so the wording around it may
        // change without breaking the test.
        const char* fault;
    } cases[] = {
        {"NUL in the text", withText(std::string("a\0b", 3)), "control character 00h"},
        {"a smiley (01h) in the text", withText("hi \x01"), "control character 01h"},
        {"ESC in the text", withText("\x1B[2J"), "control character 1Bh"},
        {"DEL in the text", withText("x\x7F"), "control character 7Fh"},
        {"no sender", with([](WctpSubmission& s) { s.senderId.clear(); }), "no sender ID"},
        {"no pager number", with([](WctpSubmission& s) { s.recipientId.clear(); }), "no pager number"},
        {"a pager number with a line break", with([](WctpSubmission& s) { s.recipientId = "555\n1234"; }),
         "pager number holds"},
        {"an 8-bit sender", with([](WctpSubmission& s) { s.senderId = "caf\x82"; }), "sender ID holds"},
        {"a security code with a tab", with([](WctpSubmission& s) { s.securityCode = "Zq9\tsecret"; }),
         "security code holds"},
        {"the enterprise form without a message ID", with([](WctpSubmission& s) { s.messageId.clear(); }),
         "no message ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WctpDocument document = wctpSubmitDocument(c.page);
        EXPECT_FALSE(document.made());
        // A refused page must leave no partial document that a caller could send by mistake.
        EXPECT_EQ(document.xml, "");
        EXPECT_NE(document.fault.find(c.fault), std::string::npos) << document.fault;
        // Every code in the table begins with Zq9, the one with the tab too, so this one search
        // covers them all. The case whose fault is the security code itself matters most, as its
        // message is the likeliest to quote the value.
        EXPECT_EQ(document.fault.find("Zq9"), std::string::npos) << document.fault;
    }
}

// The version query has no form to choose, so only the version varies. Its inquirer is mandatory:
// an empty one gives no document, as the last line checks.
TEST(WctpDocumentTest, TheVersionQueryNamesItsInquirerAndVersion)
{
    for (const WctpVersion version : {WctpVersion::v1_1, WctpVersion::v1_3}) {
        SCOPED_TRACE(std::string(wctpDtdName(version)));
        const WctpDocument document = wctpVersionQuery(version, "QuillBeam");
        ASSERT_TRUE(document.made()) << document.fault;
        const Parsed parsed(document.xml);
        ASSERT_TRUE(parsed.result) << parsed.result.description();
        EXPECT_STREQ(parsed.root().attribute("wctpVersion").value(), std::string(wctpDtdName(version)).c_str());
        EXPECT_EQ(elementChildren(parsed.root()), std::vector<std::string>{"wctp-VersionQuery"});
        EXPECT_STREQ(parsed.root().child("wctp-VersionQuery").attribute("inquirer").value(), "QuillBeam");
        EXPECT_EQ(dtdProblems(document.xml), "");
    }
    EXPECT_FALSE(wctpVersionQuery(WctpVersion::v1_1, "").made());
}

// The first half expects "" from dtdProblems for all four combinations; the second expects a
// complaint. Together they show that the check runs and that it can tell a good document from a
// bad one.
TEST(WctpDocumentTest, EveryFormIsValidAgainstTheDtdAndTheCheckCatchesAWrongOrder)
{
    for (const WctpVersion version : {WctpVersion::v1_1, WctpVersion::v1_3}) {
        for (const std::string code : {"s3cret", ""}) {
            SCOPED_TRACE(std::string(wctpDtdName(version)) + (code.empty() ? ", transient client" : ", enterprise"));
            const WctpDocument document = wctpSubmitDocument(page(version, code));
            ASSERT_TRUE(document.made()) << document.fault;
            EXPECT_EQ(dtdProblems(document.xml), "");
        }
    }
    // The same check fails a document whose header is out of order.
    std::string swapped = wctpSubmitDocument(page(WctpVersion::v1_1, "s3cret")).xml;
    // This must match the writer's output byte for byte, with its quotes, the closing "/>" and the
    // line feed. If the writer's layout changes, this string has to change with it.
    const std::string recipient = "<wctp-Recipient recipientID=\"5551234\"/>\n";
    // This position hides the helper function at() for the rest of the test.
    const size_t at = swapped.find(recipient);
    // An ASSERT, because erase with npos would throw instead of reporting what is wrong.
    ASSERT_NE(at, std::string::npos);
    swapped.erase(at, recipient.size());
    // The header now runs Originator, Recipient, MessageControl. It is still well formed and holds
    // the same elements, so only the order the DTD prescribes can make it fail. A missing xmllint
    // would also give a complaint here, but then the loop above has failed already.
    swapped.insert(swapped.find("<wctp-MessageControl"), recipient);
    EXPECT_NE(dtdProblems(swapped), "");
}

// Only the exact names are known. A version between the two and an empty string both give nullopt,
// rather than the nearest version or a default.
TEST(WctpDocumentTest, VersionsAreNamedAsACarriersFileWritesThem)
{
    EXPECT_EQ(wctpVersionNamed("1.1"), WctpVersion::v1_1);
    EXPECT_EQ(wctpVersionNamed("1.3"), WctpVersion::v1_3);
    EXPECT_EQ(wctpVersionNamed("1.2"), std::nullopt);
    EXPECT_EQ(wctpVersionNamed(""), std::nullopt);
}

// The second, third and fourth IDs each differ from the first in a single argument, so each
// argument must reach the ID by itself. The last two use the smallest and largest values to test
// the length limit and the character set.
TEST(WctpDocumentTest, MessageIdsAreUniqueAndFitTheAttribute)
{
    const int64_t now = 1797400000000;  // 2026
    const std::string ids[] = {
        wctpMessageId(now, 4242, 1), wctpMessageId(now, 4242, 2), wctpMessageId(now + 1, 4242, 1),
        wctpMessageId(now, 4243, 1), wctpMessageId(0, 0, 0),      wctpMessageId(INT64_MAX, 0x7FFFFFFF, UINT32_MAX),
    };
    for (size_t i = 0; i < std::size(ids); ++i) {
        SCOPED_TRACE(ids[i]);
        // The case of the largest values is the hard one. Written out in full they take 19 + 10 +
        // 10 = 39 decimal digits, or 16 + 8 + 8 = 32 hexadecimal ones, which would leave no room
        // for a prefix or separators like those of the ID in page().
        EXPECT_LE(ids[i].size(), 32u);
        // std::isalnum is undefined for negative values, which a plain char can have, hence the
        // cast.
        for (const char c : ids[i]) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-');
        // Comparing only with the IDs before it covers each pair once.
        for (size_t j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]);
    }
}

// The security code must not reach the trace, while everything else in the document should stay
// readable there.
TEST(WctpDocumentTest, TheTraceTextHidesTheSecurityCode)
{
    // The code holds an ampersand and a quote, so it stands escaped in the document. The mask has
    // to cover the whole escaped value; the searches for "Zq9" and "secret" catch a mask that
    // leaves either end of it showing.
    const std::string xml = wctpSubmitDocument(page(WctpVersion::v1_1, "Zq9&\"secret")).xml;
    // Makes sure the document does hold the code, as its absence from the trace would otherwise
    // prove nothing.
    ASSERT_NE(xml.find("Zq9"), std::string::npos);
    const std::string trace = wctpTraceText(xml);
    EXPECT_EQ(trace.find("Zq9"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("secret"), std::string::npos) << trace;
    // Eight asterisks stand for a code of eleven characters, so the trace doesn't give away its
    // length either.
    EXPECT_NE(trace.find("securityCode=\"********\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("senderID=\"quillbeam-ops\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("Boiler 2 down"), std::string::npos) << trace;
    const std::string client = wctpSubmitDocument(page(WctpVersion::v1_1, "")).xml;
    // The transient client form has no security code, so its text must pass through unchanged.
    EXPECT_EQ(wctpTraceText(client), client);
}

namespace {

// Wraps a body in the declaration, DOCTYPE and root of an answer. The body goes in unescaped, and
// encoding only changes the name declared: the caller has to supply bytes that are in that
// encoding.
std::string operation(const std::string& body, const char* encoding = "UTF-8")
{
    return std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
           "\"?>\n<!DOCTYPE wctp-Operation SYSTEM \"http://dtd.wctp.org/wctp-dtd-v1r1.dtd\">\n"
           "<wctp-Operation wctpVersion=\"wctp-dtd-v1r1\">" +
           body + "</wctp-Operation>";
}

// Both arguments go into attributes unescaped. That lets a case pass character references such as
// &#27; through to the parser, but a double quote in them would end the attribute.
std::string confirmationFailure(const std::string& code, const std::string& text)
{
    return operation("<wctp-Confirmation><wctp-Failure errorCode=\"" + code + "\" errorText=\"" + text +
                     "\"/></wctp-Confirmation>");
}

// An HTTP exchange that completed, whatever its status. requestSent keeps its default here, since
// the outcome of such an answer is to come from the status and the body.
HttpResponse answered(const std::string& body, long status = 200)
{
    HttpResponse r;
    r.fault = HttpFault::none;
    r.status = status;
    r.body = body;
    return r;
}

// An exchange that gave no usable answer; status and body keep their defaults. requestSent matters
// to the outcome: in the cases below a fault before the request went out is temporary, and one
// after it is not.
HttpResponse broken(HttpFault fault, bool requestSent, const std::string& reason)
{
    HttpResponse r;
    r.fault = fault;
    r.requestSent = requestSent;
    r.reason = reason;
    return r;
}

}  // namespace

// The rule the table pins down: 2xx is sent, 4xx refused, 6xx failed for now, 3xx and 5xx failed
// for good. Codes such as 487 and 699 show that the hundreds decide, not a list of known codes.
TEST(WctpAnswerTest, EachAnswerIsClassifiedByItsCodesHundreds)
{
    // Passed in as the ID the page was sent with. A success without a tracking number falls back
    // to it as its reference; a tracking number in the answer takes precedence.
    const std::string messageId = "QB0123456789a-4d2-1";
    const struct {
        const char* name;
        HttpResponse response;
        WctpVerdict verdict;
        // True only for 6xx codes and for faults with requestSent false. After a timeout or an
        // answer that is too long the request had gone out, so the carrier may have taken the
        // page, and the failure isn't marked as one to try again.
        bool temporary;
        // The WCTP code, or 0 when there is no valid one. The HTTP 500 case carries a 403 failure
        // in its body and still expects 0: the HTTP status is judged first, and the body then
        // doesn't count.
        int code;
        std::string line;  // wctpOutcomeLine begins with it (a parser's own words follow)
        // Empty unless the page was sent.
        std::string reference;
    } cases[] = {
        {"enterprise success",
         answered(operation("<wctp-Confirmation><wctp-Success successCode=\"200\" "
                            "successText=\"Accepted\"/></wctp-Confirmation>")),
         WctpVerdict::sent, false, 200, "sent (tracking " + messageId + ")", messageId},
        {"transient client success",
         answered(operation("<wctp-SubmitClientResponse><wctp-ClientSuccess "
                            "successCode=\"200\" successText=\"Accepted\" "
                            "trackingNumber=\"TN-77\"/></wctp-SubmitClientResponse>")),
         WctpVerdict::sent, false, 200, "sent (tracking TN-77)", "TN-77"},
        {"success with a tracking number in a confirmation",
         answered(operation("<wctp-Confirmation><wctp-Success successCode=\"200\" "
                            "trackingNumber=\"88\">Queued</wctp-Success></wctp-Confirmation>")),
         WctpVerdict::sent, false, 200, "sent (tracking 88)", "88"},
        {"401 invalid sender", answered(confirmationFailure("401", "Invalid senderID")), WctpVerdict::refused, false,
         401, "refused: 401 Invalid senderID", ""},
        {"402 invalid security code", answered(confirmationFailure("402", "Invalid security code")),
         WctpVerdict::refused, false, 402, "refused: 402 Invalid security code", ""},
        {"403 invalid recipient", answered(confirmationFailure("403", "Invalid recipientID")), WctpVerdict::refused,
         false, 403, "refused: 403 Invalid recipientID", ""},
        {"411 too long", answered(confirmationFailure("411", "Message exceeds allowable length")), WctpVerdict::refused,
         false, 411, "refused: 411 Message exceeds allowable length", ""},
        {"a 4xx code outside the table", answered(confirmationFailure("487", "Pager on hold")), WctpVerdict::refused,
         false, 487, "refused: 487 Pager on hold", ""},
        {"a failure in a client response",
         answered(operation("<wctp-SubmitClientResponse><wctp-Failure errorCode=\"403\" errorText=\"No such "
                            "pager\"/></wctp-SubmitClientResponse>")),
         WctpVerdict::refused, false, 403, "refused: 403 No such pager", ""},
        {"the failure's text in the element",
         answered(operation("<wctp-Confirmation><wctp-Failure errorCode=\"403\">Unknown pager</wctp-Failure>"
                            "</wctp-Confirmation>")),
         WctpVerdict::refused, false, 403, "refused: 403 Unknown pager", ""},
        {"5xx", answered(confirmationFailure("505", "Message processing error")), WctpVerdict::failed, false, 505,
         "failed: 505 Message processing error", ""},
        {"604 internal error", answered(confirmationFailure("604", "Internal server error")), WctpVerdict::failed, true,
         604, "failed for now: 604 Internal server error", ""},
        {"a 6xx code outside the table", answered(confirmationFailure("699", "Busy")), WctpVerdict::failed, true, 699,
         "failed for now: 699 Busy", ""},
        {"3xx, the document refused", answered(confirmationFailure("302", "XML validation error")), WctpVerdict::failed,
         false, 302, "failed: 302 XML validation error", ""},
        {"a failure without a code", answered(confirmationFailure("", "Whatever")), WctpVerdict::failed, false, 0,
         "failed: WCTP failure without a valid error code: Whatever", ""},
        {"a failure with a word for a code", answered(confirmationFailure("bad", "")), WctpVerdict::failed, false, 0,
         "failed: WCTP failure without a valid error code", ""},
        {"a failure as the operation itself, as some servers answer",
         answered(operation("<wctp-Failure errorCode=\"604\" errorText=\"Busy\"/>")), WctpVerdict::failed, true, 604,
         "failed for now: 604 Busy", ""},
        {"neither success nor failure", answered(operation("<wctp-Confirmation/>")), WctpVerdict::failed, false, 0,
         "failed: the WCTP answer <wctp-Confirmation> says neither success nor failure", ""},
        {"an operation without content", answered(operation("")), WctpVerdict::failed, false, 0,
         "failed: the WCTP answer holds no operation", ""},
        {"HTTP 500", answered(confirmationFailure("403", "x"), 500), WctpVerdict::failed, false, 0,
         "failed: HTTP status 500", ""},
        {"HTTP 404", answered("<html><body>Not Found</body></html>", 404), WctpVerdict::failed, false, 0,
         "failed: HTTP status 404", ""},
        {"a body that is not XML", answered("Service Temporarily Unavailable"), WctpVerdict::failed, false, 0,
         "failed: the answer is not XML: ", ""},
        {"a broken XML body", answered("<wctp-Operation><wctp-Confirmation>"), WctpVerdict::failed, false, 0,
         "failed: the answer is not XML: ", ""},
        {"an empty body", answered(""), WctpVerdict::failed, false, 0, "failed: the answer is not XML: ", ""},
        {"XML that is not WCTP", answered("<html><body><h1>Login</h1></body></html>"), WctpVerdict::failed, false, 0,
         "failed: the answer is not WCTP: <html>", ""},
        {"no connection", broken(HttpFault::unreachable, false, "Failed to connect to 127.0.0.1 port 9"),
         WctpVerdict::failed, true, 0, "failed for now: Failed to connect to 127.0.0.1 port 9", ""},
        {"an untrusted certificate", broken(HttpFault::tls, false, "SSL certificate problem: self-signed certificate"),
         WctpVerdict::failed, true, 0, "failed for now: SSL certificate problem: self-signed certificate", ""},
        {"no answer in time", broken(HttpFault::timeout, true, "no whole answer within 30 s"), WctpVerdict::failed,
         false, 0, "failed: no whole answer within 30 s", ""},
        {"an answer too long", broken(HttpFault::tooLarge, true, "answer longer than 65536 bytes"), WctpVerdict::failed,
         false, 0, "failed: answer longer than 65536 bytes", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WctpOutcome outcome = wctpSubmitOutcome(c.response, messageId);
        EXPECT_EQ(outcome.verdict, c.verdict);
        EXPECT_EQ(outcome.temporary, c.temporary);
        EXPECT_EQ(outcome.code, c.code);
        const std::string line = wctpOutcomeLine(outcome);
        // Cuts the line to the expected length before comparing, so whatever follows the expected
        // part is not checked.
        EXPECT_EQ(line.substr(0, c.line.size()), c.line) << line;
        EXPECT_EQ(outcome.reference, c.reference);
    }
}

// The carrier's text is foreign input that ends up on one line of a CP437 display, so these cases
// cover its encoding, its control characters, its length and its entities.
TEST(WctpAnswerTest, ACarriersTextIsShownAsOneSafeLineOfCp437)
{
    // é becomes 82h and ü 81h. The euro sign has no place in CP437, and its three UTF-8 bytes give
    // a single "?". In the escape case ESC and each line break act as spaces, and a run of blanks
    // shrinks to one: the space, CR, LF and space before "now" come out as one space. 500
    // characters are cut to 80.
    const struct {
        const char* name;
        std::string body;
        std::string text;
    } cases[] = {
        {"UTF-8 turned into CP437", confirmationFailure("403", "Num\xC3\xA9ro inconnu \xE2\x82\xAC"),
         "Num\x82ro inconnu ?"},
        {"an ISO-8859-1 answer",
         operation("<wctp-Confirmation><wctp-Failure errorCode=\"403\" errorText=\"Nummer ung\xFCltig\"/>"
                   "</wctp-Confirmation>",
                   "ISO-8859-1"),
         "Nummer ung\x81ltig"},
        {"escape sequences and line breaks", confirmationFailure("403", "bad&#27;[2J&#10;pager &#13;&#10; now"),
         "bad [2J pager now"},
        {"a text longer than a line", confirmationFailure("403", std::string(500, 'x')), std::string(80, 'x')},
        // An entity of the answer's own DOCTYPE is never expanded, let alone fetched.
        {"an external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE wctp-Operation [<!ENTITY x SYSTEM "
         "\"file:///etc/passwd\">]><wctp-Operation wctpVersion=\"wctp-dtd-v1r1\">"
         "<wctp-Confirmation><wctp-Failure errorCode=\"403\">&x;</wctp-Failure>"
         "</wctp-Confirmation></wctp-Operation>",
         "&x;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes straight to the classification of the body, past the HTTP checks. The message ID is
        // empty because every case is a failure and needs no reference.
        const WctpOutcome outcome = wctpAnswerOutcome(c.body, "");
        EXPECT_EQ(outcome.verdict, WctpVerdict::refused);
        EXPECT_EQ(outcome.text, c.text);
    }
}

// A version response has its own reading: only a wctp-VersionResponse counts as success. A
// confirmation with success code 200 is still a failure here, because it doesn't answer the
// question asked.
TEST(WctpAnswerTest, TheVersionResponseNamesTheServerAndItsVersions)
{
    const struct {
        const char* name;
        HttpResponse response;
        WctpVerdict verdict;
        std::string responder;
        // Taken from the supportedDTD attributes in the order of the answer, not from
        // supportedVersion. A response without any is still a success with an empty list.
        std::vector<std::string> versions;
        // Compared whole, unlike in the submit test. The success line is a bare "sent", as a
        // version query has no tracking number.
        std::string line;
    } cases[] = {
        {"a version response",
         answered(operation("<wctp-VersionResponse responder=\"Gateway 7\" inquirer=\"QuillBeam\">"
                            "<wctp-DTDSupport supportedDTD=\"wctp-dtd-v1r1\" supportedVersion=\"1.1\"/>"
                            "<wctp-DTDSupport supportedDTD=\"wctp-dtd-v1r3\" supportedVersion=\"1.3\"/>"
                            "</wctp-VersionResponse>")),
         WctpVerdict::sent,
         "Gateway 7",
         {"wctp-dtd-v1r1", "wctp-dtd-v1r3"},
         "sent"},
        {"a bare version response",
         answered(operation("<wctp-VersionResponse responder=\"gw\"/>")),
         WctpVerdict::sent,
         "gw",
         {},
         "sent"},
        {"the query not supported",
         answered(operation("<wctp-Confirmation><wctp-Failure errorCode=\"300\" errorText=\"Operation not "
                            "supported\"/></wctp-Confirmation>")),
         WctpVerdict::failed,
         "",
         {},
         "failed: 300 Operation not supported"},
        {"another operation",
         answered(operation("<wctp-Confirmation><wctp-Success successCode=\"200\"/>"
                            "</wctp-Confirmation>")),
         WctpVerdict::failed,
         "",
         {},
         "failed: the answer to the version query is <wctp-Confirmation>"},
        {"not WCTP", answered("<html/>"), WctpVerdict::failed, "", {}, "failed: the answer is not WCTP: <html>"},
        {"HTTP 403", answered("", 403), WctpVerdict::failed, "", {}, "failed: HTTP status 403"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The HTTP 403 case expects "failed", not "refused": an HTTP status is not read as a WCTP
        // code, though both use the same numbers.
        const WctpVersionAnswer answer = wctpVersionAnswer(c.response);
        EXPECT_EQ(answer.outcome.verdict, c.verdict);
        EXPECT_EQ(answer.responder, c.responder);
        EXPECT_EQ(answer.versions, c.versions);
        EXPECT_EQ(wctpOutcomeLine(answer.outcome), c.line);
    }
}
