#include "snpp_server.hpp"

#include <cctype>

namespace pagersim {

namespace {

// RFC 1861 keeps a command line within 512 characters, its CR LF included.
constexpr std::size_t maxLineLength = 510;

std::string replyLine(std::string_view text) { return std::string(text) + "\r\n"; }

// The command word in capitals, cut to the four letters that name it.
std::string commandOf(std::string_view line) {
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t') break;
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return word.size() >= 4 ? word.substr(0, 4) : word;
}

// What follows the command word and the blanks after it.
std::string argumentOf(std::string_view line) {
    std::size_t at = line.find_first_of(" \t");
    if (at == std::string_view::npos) return "";
    at = line.find_first_not_of(" \t", at);
    return at == std::string_view::npos ? "" : std::string(line.substr(at));
}

std::string firstWord(std::string_view text) { return std::string(text.substr(0, text.find_first_of(" \t"))); }

const char* const helpLines[] = {
    "214 Level 1: PAGEr <pager ID>, MESSage <text>, RESEt, SEND, QUIT, HELP",
    "214 Level 2: DATA, LOGIn <id> [password], LEVEl, ALERt, CALLerid, SUBJect",
};

}  // namespace

SnppSession::SnppSession(SnppScenario scenario) : scenario_(std::move(scenario)) {}

std::string SnppSession::greeting() const {
    if (scenario_.greetingHelpLines <= 0) return replyLine("220 pagersim SNPP server ready");
    std::string bytes;
    for (int i = 1; i <= scenario_.greetingHelpLines; ++i)
        bytes += replyLine("214 pagersim notice " + std::to_string(i) + " of " +
                           std::to_string(scenario_.greetingHelpLines));
    return bytes + replyLine("250 pagersim SNPP server ready");
}

SessionReply SnppSession::receive(std::string_view bytes) {
    SessionReply reply;
    for (char c : bytes) {
        if (closed_) break;
        if (c == '\n') {
            if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
            const bool dropped = overlong_;
            overlong_ = false;
            std::string line = std::move(partial_);
            partial_.clear();
            if (dropped)
                reply.bytes += replyLine("500 Error, line too long");
            else
                onLine(line, reply);
        } else if (!overlong_) {
            partial_ += c;
            if (partial_.size() > maxLineLength + 1) {  // room for the CR
                overlong_ = true;
                partial_.clear();
            }
        }
    }
    return reply;
}

void SnppSession::onLine(const std::string& line, SessionReply& reply) {
    if (inData_)
        onDataLine(line, reply);
    else
        onCommand(line, reply);
}

void SnppSession::onDataLine(const std::string& line, SessionReply& reply) {
    if (line != ".") {
        // A line that begins with a dot came with a second one in front.
        dataLines_.push_back(line.rfind("..", 0) == 0 ? line.substr(1) : line);
        return;
    }
    inData_ = false;
    std::string text;
    for (std::size_t i = 0; i < dataLines_.size(); ++i) text += (i ? "\n" : "") + dataLines_[i];
    dataLines_.clear();
    if (text.empty()) {
        reply.bytes += replyLine("550 Error, Blank Message");
        return;
    }
    haveMessage_ = true;
    message_ = std::move(text);
    reply.bytes += replyLine("250 Message OK");
}

void SnppSession::onCommand(const std::string& line, SessionReply& reply) {
    const std::string command = commandOf(line);
    const std::string argument = argumentOf(line);
    if (command == "PAGE") {
        const std::string pager = firstWord(argument);
        if (pager.empty() || scenario_.refused.count(pager)) {
            reply.bytes += replyLine("550 Error, Invalid Pager ID");
            reply.notes.push_back("pager id " + pager + " refused");
            return;
        }
        pagers_.push_back(pager);
        reply.bytes += replyLine("250 Pager ID Accepted");
    } else if (command == "MESS" || command == "DATA") {
        if (haveMessage_) {
            reply.bytes += replyLine("503 ERROR, Message Already Entered");
        } else if (command == "DATA") {
            inData_ = true;
            reply.bytes += replyLine("354 Begin Input; End with <CRLF>'.'<CRLF>");
        } else if (argument.empty()) {
            reply.bytes += replyLine("550 ERROR, Invalid Message");
        } else {
            haveMessage_ = true;
            message_ = argument;
            reply.bytes += replyLine("250 Message OK");
        }
    } else if (command == "SEND") {
        send(reply);
    } else if (command == "RESE") {
        resetTransaction();
        reply.bytes += replyLine("250 RESET OK");
    } else if (command == "QUIT") {
        closed_ = true;
        reply.close = true;
        reply.bytes += replyLine("221 OK, Goodbye");
    } else if (command == "HELP") {
        for (const char* text : helpLines) reply.bytes += replyLine(text);
        reply.bytes += replyLine("250 End of Help Information");
    } else if (command == "LOGI") {
        reply.bytes += replyLine(argument.empty() ? "550 Error, Invalid Login" : "250 Login Accepted");
    } else if (command == "LEVE" || command == "ALER" || command == "CALL" || command == "SUBJ") {
        reply.bytes += replyLine("250 OK");
    } else {
        reply.bytes += replyLine("500 Command Not Implemented, Try Again");
    }
}

void SnppSession::send(SessionReply& reply) {
    if (pagers_.empty()) {
        reply.bytes += replyLine("503 Error, Pager ID needed");
        return;
    }
    if (!haveMessage_) {
        reply.bytes += replyLine("503 Error, Pager ID or Message Incomplete");
        return;
    }
    for (const std::string& pager : pagers_)
        if (scenario_.failed.count(pager)) {
            reply.bytes += replyLine("554 Error, failed");
            reply.notes.push_back("page for " + pager + " failed (554 scenario)");
            return;
        }
    for (const std::string& pager : pagers_) {
        reply.accepted.push_back(Page{PageType::Alpha, pager, message_, Carrier::Snpp});
        reply.notes.push_back("page for " + pager + " accepted");
    }
    reply.bytes += replyLine("250 Message Sent Successfully");
    resetTransaction();
}

void SnppSession::resetTransaction() {
    pagers_.clear();
    haveMessage_ = false;
    message_.clear();
}

}  // namespace pagersim
