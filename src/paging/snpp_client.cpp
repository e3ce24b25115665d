#include "paging/snpp_client.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/clock.h"

namespace {

constexpr int codeSent = 250;
constexpr int codeDataGoAhead = 354;
constexpr int codeHelp = 214;
constexpr int codeUnknownCommand = 500;
constexpr int codeLoginNeeded = 530;
constexpr int codeRefused = 550;
constexpr int codeTooLong = 552;
constexpr int codeClosing = 421;

// The reply's three digits, or 0 when the line does not start with them.
int replyCode(std::string_view line)
{
    if (line.size() < 3 || !std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

std::string shownText(std::string_view text)
{
    std::string shown(text);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return shown;
}

bool asksForLogin(const SnppReply& reply)
{
    if (reply.code == codeLoginNeeded) return true;
    if (reply.code != codeRefused) return false;
    std::string lower = reply.text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("login") != std::string::npos || lower.find("logi ") != std::string::npos;
}

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

// The text's lines, a line break being CR LF, LF or CR.
template <typename Each>
void forEachLine(std::string_view text, Each each)
{
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i])) continue;
        each(text.substr(start, i - start));
        if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
}

}  // namespace

bool hasLineBreak(std::string_view text) { return std::any_of(text.begin(), text.end(), isLineBreak); }

std::string snppDataBody(std::string_view text)
{
    std::string body;
    forEachLine(text, [&](std::string_view line) {
        if (!line.empty() && line.front() == '.') body += '.';
        body += line;
        body += "\r\n";
    });
    return body + ".\r\n";
}

std::string snppOneLine(std::string_view text)
{
    std::string one;
    bool first = true;
    forEachLine(text, [&](std::string_view line) {
        if (!first) one += ' ';
        first = false;
        one += line;
    });
    return one;
}

SnppClient::SnppClient(SocketStream& l, std::string label, int64_t sessionDeadlineMs, Secret s)
    : line(l), name(std::move(label)), sessionDeadline(sessionDeadlineMs), secret(std::move(s))
{}

SnppReply SnppClient::noReply(const std::string& why)
{
    if (overReason.empty()) overReason = name + ": " + why;
    SnppReply reply;
    reply.problem = overReason;
    return reply;
}

bool SnppClient::readLine(int64_t deadlineMs, std::string& text, std::string& problem)
{
    text.clear();
    for (;;) {
        if (!line.waitUntil(deadlineMs)) {
            if (line.closed())
                problem = line.closeReason();
            else if (monotonicMs() >= sessionDeadline)
                problem = "the session took longer than its bound";
            else
                problem = "no reply within " + std::to_string(replyWaitMs / 1000) + " s";
            return false;
        }
        while (line.waiting() != 0) {
            const char c = static_cast<char>(line.take());
            if (c == '\n') {
                if (!text.empty() && text.back() == '\r') text.pop_back();
                return true;
            }
            text += c;
            if (text.size() > replyLineMax - 1) {
                problem = "a reply line longer than " + std::to_string(replyLineMax) + " bytes";
                return false;
            }
        }
    }
}

SnppReply SnppClient::readReply(int64_t waitMs)
{
    if (!overReason.empty()) return noReply({});
    const int64_t deadline = std::min(monotonicMs() + waitMs, sessionDeadline);
    std::string text;
    std::string problem;
    for (int lines = 0; lines < replyLinesMax; ++lines) {
        if (!readLine(deadline, text, problem)) return noReply(problem);
        const int code = replyCode(text);
        if (code == 0) return noReply("an unreadable reply: " + maskSecret(shownText(text), secret));
        const bool continued = text.size() > 3 && text[3] == '-';
        if (continued || code == codeHelp) continue;
        SnppReply reply;
        reply.code = code;
        reply.text = maskSecret(shownText(text.size() > 4 ? std::string_view(text).substr(4) : ""), secret);
        return reply;
    }
    return noReply("a reply that does not end");
}

SnppReply SnppClient::command(std::string_view text)
{
    if (!overReason.empty()) return noReply({});
    if (!line.send((std::string(text) + "\r\n").c_str())) return noReply(line.closeReason());
    return readReply();
}

SnppReply SnppClient::greeting()
{
    SnppReply reply = readReply();
    if (reply.read() && reply.code / 100 != 2) {
        overReason = name + ": greeted with " + std::to_string(reply.code) + " " + reply.text;
        reply.problem = overReason;
    }
    return reply;
}

bool SnppClient::logIn(const std::string& id, const Secret& password, SnppReply& reply)
{
    std::string text = "LOGI " + id;
    if (!password.empty()) text += " " + password.reveal();
    reply = command(text);
    if (!reply.read()) return false;
    if (reply.code == codeSent) return true;
    overReason = name + ": login refused: " + std::to_string(reply.code) + " " + reply.text;
    reply.problem = overReason;
    return false;
}

PageOutcome SnppClient::outcomeOf(const SnppReply& reply)
{
    if (!reply.read()) return {PageResult::failed, reply.problem, {}};
    if (reply.code == codeSent) return {PageResult::sent, {}, reply.text};
    if (asksForLogin(reply)) return {PageResult::failed, name + ": login needed: " + reply.text, {}};
    if (reply.code == codeRefused || reply.code == codeTooLong) return {PageResult::refused, reply.text, {}};
    if (reply.code == codeClosing) overReason = name + ": " + std::to_string(reply.code) + " " + reply.text;
    return {PageResult::failed, name + ": " + std::to_string(reply.code) + " " + reply.text, {}};
}

// The transaction is reset so that the next page starts clean; a server that
// does not answer RESE can carry no more.
PageOutcome SnppClient::failedPage(const SnppReply& reply)
{
    PageOutcome outcome = outcomeOf(reply);
    if (overReason.empty()) command("RESE");
    return outcome;
}

PageOutcome SnppClient::sendData(const std::string& text, bool& refusedData)
{
    const SnppReply go = command("DATA");
    refusedData = go.read() && go.code == codeUnknownCommand;
    if (refusedData) return {};
    if (!go.read() || go.code != codeDataGoAhead) return outcomeOf(go);
    if (!line.send(snppDataBody(text).c_str())) return outcomeOf(noReply(line.closeReason()));
    return outcomeOf(readReply());
}

PageOutcome SnppClient::message(const std::string& text)
{
    // A text with line breaks, or one too long for a command line, goes by DATA.
    if (hasLineBreak(text) || text.size() + 7 > replyLineMax) {
        bool refusedData = false;
        PageOutcome data = sendData(text, refusedData);
        if (!refusedData) return data;
    }
    return outcomeOf(command("MESS " + snppOneLine(text)));
}

PageOutcome SnppClient::page(const PageRequest& request)
{
    if (!overReason.empty()) return {PageResult::failed, overReason, {}};
    const SnppReply pager = command("PAGE " + request.pagerNumber);
    if (!pager.read() || pager.code != codeSent) return failedPage(pager);
    PageOutcome text = message(request.text);
    if (text.result != PageResult::sent) {
        if (overReason.empty()) command("RESE");
        return text;
    }
    const SnppReply sent = command("SEND");
    if (!sent.read() || sent.code != codeSent) return failedPage(sent);
    return outcomeOf(sent);
}

void SnppClient::quit(int64_t waitMs)
{
    // QUIT goes whenever the connection holds; its reply is read only from a
    // server that has answered in order so far.
    if (line.closed() || !line.send("QUIT\r\n")) return;
    if (overReason.empty()) readReply(waitMs);
}
