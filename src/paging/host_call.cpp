#include "paging/host_call.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "comm/delay.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "directory/directory.h"
#include "paging/page_transaction.h"
#include "platform/clock.h"
#include "screen/screen.h"
#include "screen/settings_record.h"

uint8_t keepConnection = 0;
uint8_t hostCallUp = 0;

namespace {

constexpr int dialWaitSeconds = 60;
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

bool connected(int code) { return code == resultConnect || code == resultConnect1200 || code == resultConnect2400; }

void waitRedialPause()
{
    if (settings.redialTimeout < 0) return;
    for (int i = 0; i < settings.redialTimeout + 1; ++i) delayOneSecond();
}

// Why a dial that did not connect ends the call: the modem's text for its
// result, which the modem layer shows only while an Alpha entry is at the
// cursor, or the modem's silence.
void reportDialFailure(int code)
{
    if (code == -1) {
        status("Modem not responding");
        return;
    }
    const char* text = modemResultText(code);
    status(text && *text ? text : "NO CARRIER");
}

// The host's number dialled until it answers: busyRetries counts the dial
// attempts, the first one included, and a count below one allows one.
// 1 when connected, 0 when the call is over.
int dialWithRetries()
{
    int busyCount = 0;
    int code = dialHost();
    while (code == resultBusy) {
        ++busyCount;
        if (busyCount >= settings.busyRetries) {
            status("Maximum Retries Exceeded - Try Again Later");
            return 0;
        }
        status("Phone Line Busy - Retrying");
        waitRedialPause();
        code = dialHost();
    }
    if (connected(code)) return 1;
    reportDialFailure(code);
    return 0;
}

void sendLogonSequence()
{
    serialSendString("\x1B");
    ringFlush();
    serialSendString("PG1\r");
}

void logOnAndPage(const char* text)
{
    delayOneSecond();
    ringFlush();
    if (requestLogon() == 0) {
        status("No Logon Response from Host Computer");
        return;
    }
    const int64_t goAheadBy = monotonicMs() + goAheadWaitMs;
    status("Logging into Host Computer");
    HostReply reply = readLogonReply(goAheadBy);
    while ((reply == ReplyAccepted || reply == ReplyDisconnect) && monotonicMs() < goAheadBy)
        reply = readLogonReply(goAheadBy);
    if (reply != ReplyGoAhead) {
        if (reply != ReplyImproperLogon) status("No Logon Response from Host Computer");
        return;
    }
    hostCallUp = 1;
    directoryCursor = directoryHead;
    runPageTransaction(text);
}

void takeIntoWindow(IdWindow& window)
{
    while (ringCount() != 0 && window.length < idWindowSize) window.text[window.length++] = static_cast<char>(ringGet());
}

bool idPromptInWindow(const IdWindow& window)
{
    for (int i = 0; i + 3 <= window.length; ++i)
        if (std::memcmp(window.text + i, "ID=", 3) == 0) return true;
    return false;
}

// One attempt's wait: two seconds at most, over as soon as "ID=" is seen or
// the window is full (after which no attempt can find it).
bool awaitIdPrompt(IdWindow& window)
{
    const int64_t deadline = monotonicMs() + idAttemptMs;
    for (;;) {
        takeIntoWindow(window);
        if (idPromptInWindow(window)) return true;
        if (window.length == idWindowSize || !ringWaitUntil(deadline)) return false;
    }
}

}  // namespace

int tonePhoneLine() { return strcasecmp(settings.phoneType, "TONE") == 0 ? 1 : 0; }

void callHost(const char* text)
{
    hostCallUp = 0;
    if (dialWithRetries() == 1) logOnAndPage(text);
    if (keepConnection != 1) {
        hangUp();
        hostCallUp = 0;
    }
}

int dialHost()
{
    char command[50];
    std::snprintf(command, sizeof command, "AT%s %s\r", tonePhoneLine() ? " DT" : " DP", settings.hostPhone);
    status("Dialing Host Computer");
    return modemCommand(command, 1, dialWaitSeconds, alphaEntryAtCursor());
}

int requestLogon()
{
    if (waitForIdPrompt() == 0) return 0;
    sendLogonSequence();
    return 1;
}

int waitForIdPrompt()
{
    IdWindow window;
    for (int attempt = 0; attempt < idAttempts; ++attempt) {
        serialSendString("\r");
        if (awaitIdPrompt(window)) return 1;
        ringFlush();
        serialSendString("\r");
    }
    return 0;
}

HostReply readLogonReply(int64_t notAfterMs)
{
    const HostReply reply = readHostReply(notAfterMs);
    if (reply == ReplyAccepted) status("Logon Received");
    if (reply == ReplyImproperLogon) {
        status("Improper Logon");
        serialSendString("\x1B");  // the logon once more, this time without a flush between its parts
        serialSendString("PG1\r");
        status("Sending Logon Again");
    }
    return reply;
}

void resetPagingState()
{
    keepConnection = 0;
    hostCallUp = 0;
    lineBuffer[0] = '\0';
}
