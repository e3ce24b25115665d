#include "paging/progress.h"

#include "comm/modem.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"

namespace {

constexpr size_t statusWidth = 79;

std::string cut(std::string text)
{
    if (text.size() > statusWidth) text.resize(statusWidth);
    return text;
}

std::string joined(std::string_view first, std::string_view second, std::string_view third = {})
{
    std::string text(first);
    text += second;
    text += third;
    return cut(std::move(text));
}

// The modem layer's text for a result: the first digit's, as the modem
// reports CONNECT 2400 (10) with the text of 1.
const char* resultText(int code) { return modemResultText(code >= 10 ? code / 10 : code); }

}  // namespace

bool modemResultIsProgress(int code)
{
    const int digit = code >= 10 ? code / 10 : code;
    return digit == resultConnect || digit == resultRing || digit == resultConnect1200;
}

std::optional<std::string> statusTextOf(const Progress& p)
{
    switch (p.kind) {
    case ProgressKind::preparingModem: return "Initializing Modem ...";
    case ProgressKind::modemSilent: return "Modem not responding";
    // A carrier over the network names itself (name: "office (snpp)"); the
    // modem's texts stay as they are.
    case ProgressKind::calling: return p.name.empty() ? "Dialing Host Computer" : joined("Connecting to ", p.name);
    case ProgressKind::modemResult: {
        const char* text = resultText(p.code);
        if (!text) return std::nullopt;
        return text;
    }
    case ProgressKind::lineBusy: return "Phone Line Busy - Retrying";
    case ProgressKind::retriesExceeded: return "Maximum Retries Exceeded - Try Again Later";
    case ProgressKind::callFailed: {
        // Why the call ends: the modem's text for its result, or its silence.
        if (!p.text.empty()) return cut(std::string(p.text));
        if (p.code == -1) return "Modem not responding";
        const char* text = modemResultText(p.code);
        return text && *text ? text : "NO CARRIER";
    }
    case ProgressKind::noLogonResponse: return "No Logon Response from Host Computer";
    case ProgressKind::loggingOn: return "Logging into Host Computer";
    case ProgressKind::loggedOn: return "Logon Received";
    case ProgressKind::logonRefused: return "Improper Logon";
    case ProgressKind::loggingOnAgain: return "Sending Logon Again";
    case ProgressKind::hostText: return cut(std::string(p.text));
    case ProgressKind::sending: return joined("Sending Message To ", p.name);
    case ProgressKind::sent:
        if (!p.carrier.empty()) return joined("Page Sent to ", p.name, " by " + std::string(p.carrier));
        return joined("Page Sent to ", p.name);
    case ProgressKind::refused:
        // A carrier that says why (SNPP's reply text) is quoted.
        return p.text.empty() ? joined("", p.name, " has illegal ALPHA pager number") : cut(std::string(p.text));
    case ProgressKind::resending: return "Resending Message";
    case ProgressKind::transmissionFailed: return "Transmission Error - Can Not Send Message";
    case ProgressKind::noMemory: return "Not Enough Memory/0";
    case ProgressKind::hostEnded:
        // A host that ends the call without a word still leaves the operator a reason.
        return p.text.empty() ? "Transmission Error - Can Not Send Message" : cut(std::string(p.text));
    case ProgressKind::dialFailed: return joined("Error sending message to ", p.name);
    // "sevice" is spelt so on purpose: the status line shows it that way.
    case ProgressKind::pulseLine: return "This sevice available for tone phones only - Strike any key when ready ...";
    case ProgressKind::hangingUp:
        return p.name.empty() ? "Hanging Up Modem - Please Wait ... " : joined("Closing connection to ", p.name);
    }
    return std::nullopt;
}

std::string reasonOf(const Progress& progress) { return statusTextOf(progress).value_or(""); }

void StatusLineProgress::report(const Progress& progress)
{
    if (const std::optional<std::string> text = statusTextOf(progress)) status(text->c_str());
    if (progress.kind == ProgressKind::dialFailed) beep();
    if (progress.kind == ProgressKind::pulseLine) readKey();
}
