// The logon of a TAP session: the "ID=" prompt asked for with CRs, the logon
// sequence ESC "PG1" (and the password, if any) CR, and the host's replies until its go-ahead.
#include <cstring>

#include "paging/tap_session.h"
#include "platform/clock.h"

namespace {

// The host sends its go-ahead within this time of the logon.
constexpr int64_t goAheadWaitMs = 10000;
constexpr int idAttempts = 3;
constexpr int64_t idAttemptMs = 2000;
constexpr int idWindowSize = 30;

// What the host sent while the program waited for "ID=", over all attempts.
struct IdWindow {
    char text[idWindowSize] = {};
    int length = 0;
};

void takeIntoWindow(ByteStream& line, IdWindow& window)
{
    while (line.waiting() != 0 && window.length < idWindowSize)
        window.text[window.length++] = static_cast<char>(line.take());
}

bool idPromptInWindow(const IdWindow& window)
{
    for (int i = 0; i + 3 <= window.length; ++i)
        if (std::memcmp(window.text + i, "ID=", 3) == 0) return true;
    return false;
}

// One attempt's wait: two seconds at most, over as soon as "ID=" is seen or
// the window is full (after which no attempt can find it).
bool awaitIdPrompt(ByteStream& line, IdWindow& window)
{
    const int64_t deadline = monotonicMs() + idAttemptMs;
    for (;;) {
        takeIntoWindow(line, window);
        if (idPromptInWindow(window)) return true;
        if (window.length == idWindowSize || !line.waitUntil(deadline)) return false;
    }
}

}  // namespace

TapSession::Logon TapSession::logOn()
{
    if (!requestLogon()) {
        report(ProgressKind::noLogonResponse);
        return Logon::noResponse;
    }
    const int64_t goAheadBy = monotonicMs() + goAheadWaitMs;
    report(ProgressKind::loggingOn);
    HostReply reply = readLogonReply(goAheadBy);
    while ((reply == ReplyAccepted || reply == ReplyDisconnect) && monotonicMs() < goAheadBy)
        reply = readLogonReply(goAheadBy);
    if (reply == ReplyGoAhead) return Logon::goAhead;
    if (reply == ReplyImproperLogon) return Logon::refused;
    report(ProgressKind::noLogonResponse);
    return Logon::noResponse;
}

bool TapSession::requestLogon()
{
    if (!waitForIdPrompt()) return false;
    line.send("\x1B");
    line.dropReceived();
    line.send(logonSequence().c_str());
    return true;
}

bool TapSession::waitForIdPrompt()
{
    IdWindow window;
    for (int attempt = 0; attempt < idAttempts; ++attempt) {
        line.send("\r");
        if (awaitIdPrompt(line, window)) return true;
        line.dropReceived();
        line.send("\r");
    }
    return false;
}

HostReply TapSession::readLogonReply(int64_t notAfterMs)
{
    const HostReply reply = readReply(notAfterMs);
    if (reply == ReplyAccepted) report(ProgressKind::loggedOn);
    if (reply == ReplyImproperLogon) {
        report(ProgressKind::logonRefused);
        line.send("\x1B");  // the logon once more, this time without a flush between its parts
        line.send(logonSequence().c_str());
        report(ProgressKind::loggingOnAgain);
    }
    return reply;
}
