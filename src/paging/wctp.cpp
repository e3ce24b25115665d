#include "paging/wctp.h"

#include <pugixml.hpp>

#include <cstdio>

#include "platform/cp437.h"

namespace {

// A carrier's text is shown on one line of the screen at most.
constexpr size_t maxShownText = 80;

// Where each version's DTD is published; a server reads the name only.
std::string_view dtdLocation(WctpVersion version)
{
    return version == WctpVersion::v1_3 ? "http://dtd.wctp.org/wctp-dtd-v1r3.dtd"
                                        : "http://dtd.wctp.org/wctp-dtd-v1r1.dtd";
}

std::string hexByte(uint8_t byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", byte);
    return text;
}

void appendUtf8(std::string& out, char32_t ch)
{
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

// The five characters that XML gives meaning to, as references; true when
// the byte was one of them.
bool appendEscaped(std::string& out, char c)
{
    switch (c) {
    case '&': out += "&amp;"; return true;
    case '<': out += "&lt;"; return true;
    case '>': out += "&gt;"; return true;
    case '"': out += "&quot;"; return true;
    case '\'': out += "&apos;"; return true;
    default: return false;
    }
}

// The CP437 text as UTF-8 character data. A CR goes as a reference, since a
// parser turns a literal CR LF into LF; tab and LF go as they are.
std::optional<std::string> textContent(std::string_view text, std::string& fault)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (appendEscaped(out, c)) continue;
        if (c == '\t' || c == '\n') {
            out += c;
        } else if (c == '\r') {
            out += "&#13;";
        } else if (byte < 0x20 || byte == 0x7F) {
            fault = "the text holds the control character " + hexByte(byte);
            return std::nullopt;
        } else {
            appendUtf8(out, byte < 0x80 ? char32_t{byte} : cp437ToUnicode(byte));
        }
    }
    return out;
}

// An identifier as an attribute value: printable ASCII, escaped. The fault
// names the field, never its value (it may be the security code).
std::optional<std::string> attributeValue(std::string_view value, const char* field, std::string& fault)
{
    if (value.empty()) {
        fault = std::string("no ") + field;
        return std::nullopt;
    }
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            fault = std::string("the ") + field + " holds a character other than printable ASCII";
            return std::nullopt;
        }
        if (!appendEscaped(out, c)) out += c;
    }
    return out;
}

std::string prologue(WctpVersion version)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml += "<!DOCTYPE wctp-Operation SYSTEM \"" + std::string(dtdLocation(version)) + "\">\n";
    xml += "<wctp-Operation wctpVersion=\"" + std::string(wctpDtdName(version)) + "\">\n";
    return xml;
}

constexpr const char* epilogue = "</wctp-Operation>\n";

// The escaped fields of a submission, or the first fault.
struct SubmitFields {
    std::string sender, code, messageId, recipient, text;
};

std::optional<SubmitFields> submitFields(const WctpSubmission& page, std::string& fault)
{
    const bool enterprise = !page.securityCode.empty();
    SubmitFields f;
    auto sender = attributeValue(page.senderId, "sender ID", fault);
    if (!sender) return std::nullopt;
    f.sender = *sender;
    if (enterprise) {
        auto code = attributeValue(page.securityCode, "security code", fault);
        auto messageId = code ? attributeValue(page.messageId, "message ID", fault) : std::nullopt;
        if (!messageId) return std::nullopt;
        f.code = *code;
        f.messageId = *messageId;
    }
    auto recipient = attributeValue(page.recipientId, "pager number", fault);
    auto text = recipient ? textContent(page.text, fault) : std::nullopt;
    if (!text) return std::nullopt;
    f.recipient = *recipient;
    f.text = *text;
    return f;
}

std::string payload(const std::string& text)
{
    return "<wctp-Payload>\n<wctp-Alphanumeric>" + text + "</wctp-Alphanumeric>\n</wctp-Payload>\n";
}

std::string enterpriseBody(const SubmitFields& f)
{
    return "<wctp-SubmitRequest>\n<wctp-SubmitHeader>\n"
           "<wctp-Originator senderID=\"" +
           f.sender + "\" securityCode=\"" + f.code +
           "\"/>\n"
           "<wctp-MessageControl messageID=\"" +
           f.messageId +
           "\"/>\n"
           "<wctp-Recipient recipientID=\"" +
           f.recipient +
           "\"/>\n"
           "</wctp-SubmitHeader>\n" +
           payload(f.text) + "</wctp-SubmitRequest>\n";
}

std::string transientClientBody(const SubmitFields& f)
{
    return "<wctp-SubmitClientMessage>\n<wctp-SubmitClientHeader>\n"
           "<wctp-ClientOriginator senderID=\"" +
           f.sender +
           "\"/>\n"
           "<wctp-ClientMessageControl/>\n"
           "<wctp-Recipient recipientID=\"" +
           f.recipient +
           "\"/>\n"
           "</wctp-SubmitClientHeader>\n" +
           payload(f.text) + "</wctp-SubmitClientMessage>\n";
}

// One UTF-8 character from text at i (advanced past it); U+FFFD for a byte
// that does not begin a well-formed one.
char32_t nextUtf8(std::string_view text, size_t& i)
{
    const auto lead = static_cast<uint8_t>(text[i++]);
    if (lead < 0x80) return lead;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) > text.size()) return U'\uFFFD';
    char32_t ch = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        const auto next = static_cast<uint8_t>(text[i]);
        if ((next & 0xC0) != 0x80) return U'\uFFFD';
        ch = (ch << 6) | (next & 0x3F);
        ++i;
    }
    return ch;
}

// A text from the carrier as one line of CP437 for the screen: whatever CP437
// cannot show becomes "?", control characters and line breaks blanks, runs of
// blanks one, and it is cut to the line's width.
std::string shownText(std::string_view utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size() && out.size() < maxShownText;) {
        const char32_t ch = nextUtf8(utf8, i);
        const bool blank = ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0) || ch == U' ';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out += ' ';
            continue;
        }
        const int code = unicodeToCp437(ch);
        out += code > 0 ? static_cast<char>(code) : '?';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

WctpOutcome failedWith(std::string reason, bool temporary = false)
{
    WctpOutcome outcome;
    outcome.verdict = WctpVerdict::failed;
    outcome.temporary = temporary;
    outcome.text = std::move(reason);
    return outcome;
}

// A code attribute as a number; nullopt unless it is one to three digits.
std::optional<int> codeOf(const char* text)
{
    const std::string_view s(text);
    if (s.empty() || s.size() > 3) return std::nullopt;
    int value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The attribute's text, else the element's own text.
std::string attributeOrText(const pugi::xml_node& node, const char* attribute)
{
    const pugi::xml_attribute a = node.attribute(attribute);
    return shownText(a ? a.value() : node.text().get());
}

// Failure's errorCode by its hundreds: 4xx the page (its sender, pager or
// text) is at fault, 6xx the carrier is for now, the rest the exchange.
WctpOutcome failureOutcome(const pugi::xml_node& failure)
{
    const std::optional<int> code = codeOf(failure.attribute("errorCode").value());
    const std::string text = attributeOrText(failure, "errorText");
    if (!code) return failedWith("WCTP failure without a valid error code" + (text.empty() ? "" : ": " + text));
    WctpOutcome outcome;
    outcome.code = *code;
    outcome.text = text;
    switch (*code / 100) {
    case 4: outcome.verdict = WctpVerdict::refused; break;
    case 6:
        outcome.verdict = WctpVerdict::failed;
        outcome.temporary = true;
        break;
    default: outcome.verdict = WctpVerdict::failed; break;
    }
    return outcome;
}

WctpOutcome successOutcome(const pugi::xml_node& success, std::string_view messageId)
{
    WctpOutcome outcome;
    outcome.verdict = WctpVerdict::sent;
    outcome.code = codeOf(success.attribute("successCode").value()).value_or(0);
    outcome.text = attributeOrText(success, "successText");
    const pugi::xml_attribute tracking = success.attribute("trackingNumber");
    outcome.reference = tracking ? shownText(tracking.value()) : std::string(messageId);
    return outcome;
}

// The operation of a WCTP answer (the wctp-Operation's element), or the
// outcome that says why there is none.
struct ParsedAnswer {
    pugi::xml_document document;
    pugi::xml_node operation;
    std::optional<WctpOutcome> fault;
};

void parseAnswer(std::string_view body, ParsedAnswer& answer)
{
    // Parsing never fetches or expands anything from outside the body: the
    // DOCTYPE is skipped and only XML's own entities are known.
    const pugi::xml_parse_result result = answer.document.load_buffer(body.data(), body.size());
    if (!result) {
        answer.fault = failedWith("the answer is not XML: " + std::string(result.description()) + " at byte " +
                                  std::to_string(result.offset));
        return;
    }
    const pugi::xml_node root = answer.document.document_element();
    if (std::string_view(root.name()) != "wctp-Operation") {
        answer.fault = failedWith("the answer is not WCTP: <" + shownText(root.name()) + ">");
        return;
    }
    answer.operation = root.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
    if (!answer.operation) answer.fault = failedWith("the WCTP answer holds no operation");
}

// Servers in the field answer a request they cannot take with a bare
// wctp-Failure as well as with one inside the request's own answer.
bool isFailure(const pugi::xml_node& operation) { return std::string_view(operation.name()) == "wctp-Failure"; }

// An exchange that did not end in HTTP 200, as an outcome.
std::optional<WctpOutcome> exchangeFault(const HttpResponse& response)
{
    if (response.fault != HttpFault::none) return failedWith(shownText(response.reason), !response.requestSent);
    if (response.status != 200) return failedWith("HTTP status " + std::to_string(response.status));
    return std::nullopt;
}

}  // namespace

std::optional<WctpVersion> wctpVersionNamed(std::string_view name)
{
    if (name == "1.1") return WctpVersion::v1_1;
    if (name == "1.3") return WctpVersion::v1_3;
    return std::nullopt;
}

std::string_view wctpDtdName(WctpVersion version)
{
    return version == WctpVersion::v1_3 ? "wctp-dtd-v1r3" : "wctp-dtd-v1r1";
}

WctpDocument wctpSubmitDocument(const WctpSubmission& page)
{
    WctpDocument document;
    const std::optional<SubmitFields> fields = submitFields(page, document.fault);
    if (!fields) return document;
    const std::string body = page.securityCode.empty() ? transientClientBody(*fields) : enterpriseBody(*fields);
    document.xml = prologue(page.version) + body + epilogue;
    return document;
}

WctpDocument wctpVersionQuery(WctpVersion version, std::string_view inquirer)
{
    WctpDocument document;
    const std::optional<std::string> name = attributeValue(inquirer, "inquirer", document.fault);
    if (!name) return document;
    document.xml = prologue(version) + "<wctp-VersionQuery inquirer=\"" + *name + "\"/>\n" + epilogue;
    return document;
}

std::string wctpMessageId(int64_t wallMs, long processId, uint32_t serial)
{
    char text[40];
    std::snprintf(text, sizeof text, "QB%011llx-%lx-%x", static_cast<unsigned long long>(wallMs) & 0xFFFFFFFFFFFull,
                  static_cast<unsigned long>(processId) & 0xFFFFFFFFul, serial);
    return text;
}

std::string wctpTraceText(std::string_view xml)
{
    static constexpr std::string_view key = "securityCode=\"";
    std::string out(xml);
    for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at)) {
        const size_t start = at + key.size();
        const size_t end = out.find('"', start);
        if (end == std::string::npos) return out.substr(0, start) + "********\"";
        out.replace(start, end - start, "********");
        at = start;
    }
    return out;
}

WctpOutcome wctpAnswerOutcome(std::string_view body, std::string_view messageId)
{
    ParsedAnswer answer;
    parseAnswer(body, answer);
    if (answer.fault) return *answer.fault;
    if (isFailure(answer.operation)) return failureOutcome(answer.operation);
    for (const pugi::xml_node& child : answer.operation.children()) {
        const std::string_view name = child.name();
        if (name == "wctp-Success" || name == "wctp-ClientSuccess") return successOutcome(child, messageId);
        if (name == "wctp-Failure") return failureOutcome(child);
    }
    return failedWith("the WCTP answer <" + shownText(answer.operation.name()) + "> says neither success nor failure");
}

WctpOutcome wctpSubmitOutcome(const HttpResponse& response, std::string_view messageId)
{
    if (std::optional<WctpOutcome> fault = exchangeFault(response)) return *fault;
    return wctpAnswerOutcome(response.body, messageId);
}

WctpVersionAnswer wctpVersionAnswer(const HttpResponse& response)
{
    WctpVersionAnswer answer;
    if (std::optional<WctpOutcome> fault = exchangeFault(response)) {
        answer.outcome = *fault;
        return answer;
    }
    ParsedAnswer parsed;
    parseAnswer(response.body, parsed);
    if (parsed.fault) {
        answer.outcome = *parsed.fault;
        return answer;
    }
    if (std::string_view(parsed.operation.name()) != "wctp-VersionResponse") {
        const pugi::xml_node failure =
            isFailure(parsed.operation) ? parsed.operation : parsed.operation.child("wctp-Failure");
        answer.outcome =
            failure ? failureOutcome(failure)
                    : failedWith("the answer to the version query is <" + shownText(parsed.operation.name()) + ">");
        return answer;
    }
    answer.outcome.verdict = WctpVerdict::sent;
    answer.responder = shownText(parsed.operation.attribute("responder").value());
    for (const pugi::xpath_node& found : parsed.operation.select_nodes(".//*[@supportedVersion or @supportedDTD]")) {
        const pugi::xml_node node = found.node();
        const pugi::xml_attribute dtd = node.attribute("supportedDTD");
        answer.versions.push_back(shownText(dtd ? dtd.value() : node.attribute("supportedVersion").value()));
    }
    return answer;
}

std::string wctpOutcomeLine(const WctpOutcome& outcome)
{
    const std::string code = outcome.code ? std::to_string(outcome.code) + (outcome.text.empty() ? "" : " ") : "";
    switch (outcome.verdict) {
    case WctpVerdict::sent: return outcome.reference.empty() ? "sent" : "sent (tracking " + outcome.reference + ")";
    case WctpVerdict::refused: return "refused: " + code + outcome.text;
    case WctpVerdict::failed: break;
    }
    return std::string(outcome.temporary ? "failed for now: " : "failed: ") + code + outcome.text;
}
