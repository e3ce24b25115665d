#include "gateway/snpp_session.h"

#include <algorithm>

namespace {

// A DATA line may be longer than a command line when the carrier takes long
// texts; this bounds what one session holds whatever the owner says.
constexpr size_t maxDataLineBytes = 65536;

const char* const helpLines[] = {
    "214 QuillBeam SNPP gateway: RFC 1861 level 1 and part of level 2",
    "214 PAGE <pager number, user or group>  a recipient (several may be given)",
    "214 MESS <text>                        a one-line text",
    "214 DATA                               a text of several lines, ended by a line with a single \".\"",
    "214 SUBJ <subject>                     put before the text",
    "214 CALL <caller>                      the From line",
    "214 LEVE <0 to 11>                     0 goes before the others",
    "214 HOLD YYMMDDHHMM[SS] [+/-GMT]       hold the page until then",
    "214 LOGI <user> <password>             log in (when the gateway asks for it)",
    "214 SEND                               deliver; the reply comes when the pages are through",
    "214 RESE                               start the transaction again",
    "214 QUIT                               end the session",
};

std::string upperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string trimmed(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

bool isControl(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// The text with its tabs made blanks, or nothing when it holds any other
// control character: a NUL, a CR, an escape have no place in a page.
std::optional<std::string> pageable(std::string text)
{
    for (char& c : text) {
        if (c == '\t')
            c = ' ';
        else if (isControl(c))
            return std::nullopt;
    }
    return text;
}

std::string composedText(const std::string& subject, const std::string& message)
{
    return subject.empty() ? message : subject + "\n" + message;
}

std::string resultWord(SnppPageResult result) { return result == SnppPageResult::refused ? "refused" : "failed"; }

// "5551234: host busy; night shift: refused: invalid pager" for the pages
// that did not go, each with its reason.
std::string pagesNotSent(const std::vector<SnppPageOutcome>& outcomes, bool withResult)
{
    std::string list;
    for (const SnppPageOutcome& o : outcomes) {
        if (o.result == SnppPageResult::sent) continue;
        if (!list.empty()) list += "; ";
        list += o.recipient + ": ";
        if (withResult) list += resultWord(o.result) + (o.text.empty() ? "" : ": ");
        list += o.text;
    }
    return list;
}

}  // namespace

const SnppSession::Command SnppSession::commands[] = {
    {"PAGER", &SnppSession::page},
    {"MESSAGE", &SnppSession::message},
    {"RESET", &SnppSession::reset},
    {"SEND", &SnppSession::send},
    {"QUIT", &SnppSession::quit},
    {"HELP", &SnppSession::help},
    {"DATA", &SnppSession::data},
    {"LOGIN", &SnppSession::login},
    {"LEVEL", &SnppSession::level},
    {"HOLDUNTIL", &SnppSession::holdUntil},
    {"CALLERID", &SnppSession::callerId},
    {"SUBJECT", &SnppSession::subject},
    // Level 2 options and level 3 (two-way paging), which no carrier here has.
    {"ALERT", &SnppSession::notImplemented},
    {"COVERAGE", &SnppSession::notImplemented},
    {"2WAY", &SnppSession::notImplemented},
    {"PING", &SnppSession::notImplemented},
    {"EXPTAG", &SnppSession::notImplemented},
    {"NOQUEUEING", &SnppSession::notImplemented},
    {"ACKREAD", &SnppSession::notImplemented},
    {"RTYPE", &SnppSession::notImplemented},
    {"MCRESPONSE", &SnppSession::notImplemented},
    {"MSTATUS", &SnppSession::notImplemented},
    {"KTAG", &SnppSession::notImplemented},
};

SnppSession::SnppSession(SnppSessionOwner& sessionOwner, const SnppLimits& sessionLimits)
    : owner(sessionOwner), limits(sessionLimits)
{
    reply("220 QuillBeam SNPP Gateway Ready");
}

size_t SnppSession::inputRoom() const
{
    if (state == State::delivering || state == State::pausing)
        return limits.maxHeldInputBytes > heldInput.size() ? limits.maxHeldInputBytes - heldInput.size() : 0;
    return SIZE_MAX;
}

size_t SnppSession::receive(std::string_view bytes)
{
    if (state == State::closed) return bytes.size();
    if (state == State::delivering || state == State::pausing) {
        const size_t taken = std::min(bytes.size(), inputRoom());
        heldInput.append(bytes.substr(0, taken));
        return taken;
    }
    processing = true;
    size_t at = 0;
    while (at < bytes.size() && (state == State::commands || state == State::data)) takeByte(bytes[at++]);
    processing = false;
    if (state == State::closed) return bytes.size();
    const size_t taken = std::min(bytes.size() - at, inputRoom());
    heldInput.append(bytes.substr(at, taken));
    return at + taken;
}

std::string SnppSession::takeReplies()
{
    std::string taken;
    taken.swap(replies);
    return taken;
}

void SnppSession::resume()
{
    if (state != State::pausing) return;
    state = State::commands;
    reply(pausedReply);
    pausedReply.clear();
    processHeldInput();
}

void SnppSession::deliveryFinished(const std::vector<SnppPageOutcome>& outcomes)
{
    if (state != State::delivering) return;
    state = State::commands;
    const bool anyFailed = std::any_of(outcomes.begin(), outcomes.end(),
                                       [](const SnppPageOutcome& o) { return o.result == SnppPageResult::failed; });
    const bool anyRefused = std::any_of(outcomes.begin(), outcomes.end(),
                                        [](const SnppPageOutcome& o) { return o.result == SnppPageResult::refused; });
    if (outcomes.empty())
        reply("554 Message Failed: no page was sent");
    else if (anyFailed)
        reply("554 Message Failed: " + pagesNotSent(outcomes, anyRefused));
    else if (anyRefused)
        reply("550 Failed, " + pagesNotSent(outcomes, false));
    else
        reply("250 Message Sent Successfully");
    processHeldInput();
}

void SnppSession::timedOut() { close("421 Timeout, Goodbye"); }

void SnppSession::serviceEnding() { close("421 Gateway Service Unavailable"); }

void SnppSession::processHeldInput()
{
    if (processing) return;  // the loop that called the owner goes on with the bytes
    processing = true;
    size_t at = 0;
    while (at < heldInput.size() && (state == State::commands || state == State::data)) takeByte(heldInput[at++]);
    heldInput.erase(0, at);
    if (state == State::closed) heldInput.clear();
    processing = false;
}

void SnppSession::takeByte(char byte)
{
    if (byte == '\n') {
        lineEnded();
        return;
    }
    if (line.size() < lineCapacity())
        line.push_back(byte);
    else
        lineTooLong = true;
}

size_t SnppSession::lineCapacity() const
{
    // The bytes before the LF, a CR among them.
    if (state == State::data) return std::max(limits.maxLineBytes, std::min(textLimit() + 2, maxDataLineBytes)) - 1;
    return limits.maxLineBytes - 1;
}

void SnppSession::lineEnded()
{
    std::string complete;
    complete.swap(line);
    if (!complete.empty() && complete.back() == '\r') complete.pop_back();
    const bool tooLong = lineTooLong;
    lineTooLong = false;
    if (state == State::data) {
        if (tooLong)
            dataTooLong = true;
        else
            dataLine(complete);
    } else if (tooLong) {
        unknownCommand("500 Command line too long (" + std::to_string(limits.maxLineBytes) + " bytes at most)");
    } else {
        runCommand(complete);
    }
}

void SnppSession::runCommand(const std::string& commandLine)
{
    const std::string text = trimmed(commandLine);
    const size_t wordEnd = std::min(text.find_first_of(" \t"), text.size());
    const std::string word = upperAscii(text.substr(0, wordEnd));
    const std::string args = trimmed(text.substr(wordEnd));
    if (word.size() >= 4) {
        for (const Command& c : commands) {
            if (std::string_view(c.name).substr(0, word.size()) == word) {
                (this->*c.run)(args);
                return;
            }
        }
    }
    unknownCommand("500 Command Not Implemented, Try Again");
}

void SnppSession::unknownCommand(const std::string& answer)
{
    reply(answer);
    if (++unknownCommands >= limits.maxUnknownCommands) close("421 Too Many Errors, Goodbye");
}

void SnppSession::reply(const std::string& text)
{
    // One line of printable bytes within the line bound, whatever a carrier's
    // text or a recipient's name held.
    std::string clean = text.substr(0, limits.maxLineBytes - 2);
    for (char& c : clean)
        if (isControl(c)) c = ' ';
    replies += clean + "\r\n";
}

void SnppSession::close(const std::string& text)
{
    if (state == State::closed) return;
    if (state == State::pausing) reply(pausedReply);
    reply(text);
    state = State::closed;
    heldInput.clear();
}

size_t SnppSession::textLimit() const { return recipients.empty() ? limits.defaultTextLimit : recipientsTextLimit; }

bool SnppSession::textFits(const std::string& subjectPart, const std::string& messagePart) const
{
    return composedText(subjectPart, messagePart).size() <= textLimit();
}

void SnppSession::page(const std::string& args)
{
    if (owner.loginRequired() && !loginAccepted) {
        reply("530 Error, Login Required (LOGI first)");
        return;
    }
    if (args.empty() || !pageable(args)) {
        reply("550 Error, Invalid Pager ID");
        return;
    }
    if (recipients.size() >= limits.maxRecipients) {
        reply("552 Maximum Entries Exceeded");
        return;
    }
    const SnppRecipientCheck check = owner.resolveRecipient(args);
    if (!check.known) {
        reply("550 Error, Invalid Pager ID");
        return;
    }
    if (messageText && composedText(subjectText, *messageText).size() > check.textLimit) {
        reply("550 Error, Message too long for this pager (" + std::to_string(check.textLimit) +
              " characters at most)");
        return;
    }
    recipientsTextLimit = recipients.empty() ? check.textLimit : std::min(recipientsTextLimit, check.textLimit);
    recipients.push_back(args);
    reply("250 Pager ID Accepted");
}

void SnppSession::message(const std::string& args)
{
    if (messageText) {
        reply("503 ERROR, Message Already Entered");
        return;
    }
    const std::optional<std::string> text = pageable(args);
    if (args.empty() || !text) {
        reply("550 ERROR, Invalid Message");
        return;
    }
    if (!textFits(subjectText, *text)) {
        reply("550 ERROR, Message too long (" + std::to_string(textLimit()) + " characters at most)");
        return;
    }
    messageText = *text;
    reply("250 Message OK");
}

void SnppSession::clearTransaction()
{
    recipients.clear();
    recipientsTextLimit = 0;
    messageText.reset();
    subjectText.clear();
    caller.clear();
    serviceLevel = 1;
    holdTime.reset();
}

void SnppSession::reset(const std::string&)
{
    // The login stays: a client that logged in once goes on after a failed page.
    clearTransaction();
    reply("250 RESET OK");
}

void SnppSession::send(const std::string&)
{
    if (owner.loginRequired() && !loginAccepted) {
        // A failed LOGI after the PAGE took the login back.
        reply("530 Error, Login Required (LOGI first)");
        return;
    }
    if (recipients.empty() || !messageText) {
        reply("503 Error, Pager ID or Message Incomplete");
        return;
    }
    SnppTransaction transaction;
    transaction.recipients = recipients;
    transaction.text = composedText(subjectText, *messageText);
    transaction.callerId = caller;
    transaction.level = serviceLevel;
    transaction.login = loggedIn;
    const bool held = holdTime && *holdTime > owner.clock().nowUtc;
    if (held) transaction.holdUntilUtc = holdTime;
    // SEND ends the transaction whatever its outcome; the reply tells what
    // became of it.
    clearTransaction();
    if (held) {
        const SnppHoldResult result = owner.holdPage(transaction);
        if (result.kept)
            reply("250 Message Held For Delivery At " + formatUtc(*transaction.holdUntilUtc) + " (id " +
                  std::to_string(result.id) + ")");
        else
            reply("554 Error, failed: the page could not be held (" + result.reason + ")");
        return;
    }
    state = State::delivering;
    owner.deliver(*this, transaction);
}

void SnppSession::quit(const std::string&) { close("221 OK, Goodbye"); }

void SnppSession::help(const std::string&)
{
    for (const char* text : helpLines) reply(text);
    reply("250 End of Help Information");
}

void SnppSession::data(const std::string&)
{
    if (messageText) {
        reply("503 ERROR, Message Already Entered");
        return;
    }
    dataText.clear();
    dataStarted = false;
    dataTooLong = false;
    dataInvalid = false;
    state = State::data;
    reply("354 Begin Input; End with <CRLF>'.'<CRLF>");
}

void SnppSession::dataLine(const std::string& text)
{
    if (text == ".") {
        state = State::commands;
        while (!dataText.empty() && dataText.back() == '\n') dataText.pop_back();
        if (dataTooLong || !textFits(subjectText, dataText))
            reply("550 ERROR, Message too long (" + std::to_string(textLimit()) + " characters at most)");
        else if (dataInvalid || dataText.empty())
            reply("550 ERROR, Invalid Message");
        else {
            messageText = dataText;
            reply("250 Message OK");
        }
        dataText.clear();
        return;
    }
    if (dataTooLong) return;
    const std::optional<std::string> unstuffed = pageable(text.substr(!text.empty() && text[0] == '.' ? 1 : 0));
    if (!unstuffed) {
        dataInvalid = true;
        return;
    }
    if (dataStarted) dataText += "\n";
    dataStarted = true;
    dataText += *unstuffed;
    if (dataText.size() > textLimit()) {
        dataTooLong = true;
        dataText.clear();
    }
}

void SnppSession::login(const std::string& args)
{
    const size_t userEnd = std::min(args.find_first_of(" \t"), args.size());
    const std::string user = args.substr(0, userEnd);
    const std::string password = trimmed(args.substr(userEnd));
    if (!owner.loginRequired()) {
        // Nothing to check against: a client that logs in anyway is let on.
        loggedIn = user;
        loginAccepted = true;
        reply("250 Login Accepted");
        return;
    }
    SnppLoginCheck check;
    if (!user.empty() && pageable(args)) check = owner.checkLogin(user, password);
    loginAccepted = check.accepted;
    loggedIn = check.accepted ? user : std::string();
    const std::string answer = check.accepted ? "250 Login Accepted" : "550 Error, Invalid Login ID or Password";
    if (check.replyDelayMs <= 0) {
        reply(answer);
        return;
    }
    state = State::pausing;
    pauseLength = check.replyDelayMs;
    pausedReply = answer;
}

void SnppSession::level(const std::string& args)
{
    const bool valid = !args.empty() && args.size() <= 2 &&
                       std::all_of(args.begin(), args.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                       std::stoi(args) <= 11;
    if (!valid) {
        reply("550 Error, Invalid Service Level");
        return;
    }
    serviceLevel = std::stoi(args);
    reply("250 Service Level Accepted");
}

void SnppSession::holdUntil(const std::string& args)
{
    const HoldUntil parsed = parseHoldUntil(args, owner.clock());
    if (!parsed.utc) {
        reply("550 Error, Invalid Delivery Date/Time (" + parsed.error + ")");
        return;
    }
    holdTime = parsed.utc;
    reply("250 Delayed Messaging Selected");
}

void SnppSession::callerId(const std::string& args)
{
    const std::optional<std::string> text = pageable(args);
    if (args.empty() || !text) {
        reply("550 Error, Invalid Caller ID");
        return;
    }
    caller = *text;
    reply("250 Caller ID Accepted");
}

void SnppSession::subject(const std::string& args)
{
    const std::optional<std::string> text = pageable(args);
    if (args.empty() || !text) {
        reply("550 Error, Invalid Subject");
        return;
    }
    if (messageText && !textFits(*text, *messageText)) {
        reply("550 Error, Message too long with this subject (" + std::to_string(textLimit()) + " characters at most)");
        return;
    }
    subjectText = *text;
    reply("250 Message Subject OK");
}

void SnppSession::notImplemented(const std::string&) { reply("500 Command Not Implemented, Try Again"); }
