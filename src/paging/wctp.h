// WCTP, the Wireless Communications Transfer Protocol (versions 1.1 and 1.3):
// the XML documents a page goes out in, and the reading of the carrier's
// answers into an outcome. No I/O here: platform/http_client carries the
// documents, one POST each.
//
// Documents are written in UTF-8 and say so. The page text is CP437 in the
// program; UTF-8 holds every CP437 glyph, where ISO-8859-1 would lose the
// box-drawing and Greek ones, and every XML parser must read UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"

enum class WctpVersion { v1_1, v1_3 };

// "1.1" or "1.3", as a carriers file names them.
std::optional<WctpVersion> wctpVersionNamed(std::string_view name);
// The name of the version's DTD, which is also its wctpVersion attribute:
// "wctp-dtd-v1r1".
std::string_view wctpDtdName(WctpVersion version);

inline constexpr const char* wctpContentType = "text/xml";

// One page for one pager.
struct WctpSubmission {
    WctpVersion version = WctpVersion::v1_1;
    std::string senderId;
    // With a code: the enterprise form (wctp-SubmitRequest, wctp-Originator);
    // without: the transient client's (wctp-SubmitClientMessage).
    std::string securityCode;
    std::string messageId;    // the enterprise form's messageID, unique per page
    std::string recipientId;  // the pager number
    std::string text;         // CP437
};

// A document, or why none could be made (fault); the fault never holds the
// security code.
struct WctpDocument {
    std::string xml;
    std::string fault;
    bool made() const { return fault.empty(); }
};

// The identifiers (sender, security code, recipient, message ID) must be
// printable ASCII; the text may hold any CP437 character but the control
// codes other than tab, CR and LF, which XML 1.0 cannot carry.
WctpDocument wctpSubmitDocument(const WctpSubmission& page);
WctpDocument wctpVersionQuery(WctpVersion version, std::string_view inquirer);

// A messageID no other page of this or another run shares: the wall clock in
// milliseconds, the process id and a serial number of the run, 31 characters
// at most (WCTP allows 32).
std::string wctpMessageId(int64_t wallMs, long processId, uint32_t serial);

// The document with the security code's value masked, for a trace.
std::string wctpTraceText(std::string_view xml);

// What became of one page.
enum class WctpVerdict {
    sent,     // the carrier took it
    refused,  // the carrier will never take it as it is (4xx: sender, pager or text)
    failed,   // it did not go; see temporary
};

struct WctpOutcome {
    WctpVerdict verdict = WctpVerdict::failed;
    // Failed for now, so another carrier of the route may take it: WCTP's
    // 6xx codes, and a request that never reached the server.
    bool temporary = false;
    int code = 0;           // the WCTP successCode or errorCode, 0 when none
    std::string text;       // the carrier's text or the failure's reason, CP437, one line
    std::string reference;  // the carrier's trackingNumber, else the messageID sent
};

// The outcome of a submission from the HTTP exchange that carried it.
WctpOutcome wctpSubmitOutcome(const HttpResponse& response, std::string_view messageId);
// The same from the answer's body alone, for an exchange that ended in HTTP 200.
WctpOutcome wctpAnswerOutcome(std::string_view body, std::string_view messageId);

// The answer to wctp-VersionQuery: sent when a wctp-VersionResponse came.
struct WctpVersionAnswer {
    WctpOutcome outcome;
    std::string responder;              // CP437
    std::vector<std::string> versions;  // the supported DTDs or versions it names, CP437
};
WctpVersionAnswer wctpVersionAnswer(const HttpResponse& response);

// One line for the operator: "sent (tracking 123)", "refused: 403 invalid
// recipientID", "failed: HTTP status 500".
std::string wctpOutcomeLine(const WctpOutcome& outcome);
