#include "comm/modem.h"

#include <cstdio>
#include <cstring>

#include "comm/delay.h"
#include "comm/serial_port.h"
#include "common/settings_record.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/wait.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace {

// The reset's waits for the line, the transmitter and the "OK": long enough
// for a slow modem, short enough that a dead line is reported soon.
constexpr int64_t resetWaitMs = 2000;
// The wait for the echo of a character of "ATZ\r"; it covers a character's
// round trip at 110 baud. A modem left with echo off by the last call sends
// none, so once one character has gone without an echo the rest go unwaited.
constexpr int64_t echoWaitMs = 500;
constexpr int64_t linePollMs = 10;
// The modem echoes a command and answers it within this time.
constexpr int64_t commandAnswerMs = 10000;
constexpr uint8_t CR = 0x0D;

const char* const powerPrompt = "Please turn modem on - strike SPACEBAR to continue or ESC to abort";

bool readyToSend()
{
    SerialDevice& device = serialDevice();
    const ModemLines lines = device.modemLines();
    return device.transmitterEmpty() && lines.cts && lines.dsr;
}

// Waits until the line is ready and the device takes the byte.
bool sendWhenReady(uint8_t byte, int64_t deadlineMs)
{
    for (;;) {
        if (readyToSend() && serialDevice().write(&byte, 1) == 1) return true;
        if (monotonicMs() >= deadlineMs) return false;
        delayMilliseconds(linePollMs);
    }
}

bool waitReadyToSend(int64_t deadlineMs)
{
    while (!readyToSend()) {
        if (monotonicMs() >= deadlineMs) return false;
        delayMilliseconds(linePollMs);
    }
    return true;
}

// Takes the echo of the character just sent; false when none came.
bool takeEcho()
{
    if (!ringWaitUntil(monotonicMs() + echoWaitMs)) return false;
    ringGet();
    return true;
}

bool sendResetCommand()
{
    if (!waitReadyToSend(monotonicMs() + resetWaitMs)) return false;
    bool echoing = true;
    for (const char* c = "ATZ\r"; *c; ++c) {
        if (!sendWhenReady(static_cast<uint8_t>(*c), monotonicMs() + resetWaitMs)) return false;
        if (echoing) echoing = takeEcho();
    }
    return true;
}

bool isLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }

// Takes bytes until the modem has answered the reset: an 'O', then a 'K',
// then a line feed; or, from a modem whose stored profile keeps numeric
// results, a line that holds only "0" (OK), ended by CR.
bool awaitOk()
{
    const char* wanted = "OK\n";
    uint8_t previous = '\n', last = '\n';  // as at the start of a line
    const int64_t deadline = monotonicMs() + resetWaitMs;
    while (*wanted) {
        if (!ringWaitUntil(deadline)) return false;
        const uint8_t c = ringGet();
        if (c == '\r' && last == '0' && isLineEnd(previous)) return true;
        if (c == static_cast<uint8_t>(*wanted)) ++wanted;
        previous = last;
        last = c;
    }
    return true;
}

// Above CR, counted as signed: line ends, control characters and 80h to FFh
// are not an answer.
bool isAnswerCharacter(uint8_t c) { return static_cast<int8_t>(c) > static_cast<int8_t>(CR); }

// Takes characters until the line that is under way ends with its CR.
bool skipPastLineEnd(int64_t deadline)
{
    while (ringWaitUntil(deadline))
        if (ringGet() == CR) return true;
    return false;
}

void showResultText(uint8_t code)
{
    if (!isDigit(static_cast<char>(code))) return;
    const char* text = modemResultText(code - '0');
    if (!text) return;
    if (*text)
        status(text);
    else
        clearStatusLine();
}

bool startsWithAt(const char* text) { return (text[0] == 'A' || text[0] == 'a') && (text[1] == 'T' || text[1] == 't'); }

}  // namespace

const char* modemResultText(int code)
{
    static const char* const texts[] = {"",
                                        "MODEM CONNECTED",
                                        "TELEPHONE RINGING",
                                        "NO CARRIER",
                                        "MODEM ERROR OCCURED",  // spelt so on purpose: the screen's text
                                        "MODEM CONNECTED",
                                        "NO DIAL TONE",
                                        "HOST COMPUTER BUSY",
                                        "HOST COMPUTER Not Answering"};
    return code >= 0 && code <= 8 ? texts[code] : nullptr;
}

int modemBuildInitString()
{
    char* const command = serialPort.modemInitCommand;
    if (settings.speakerVolume == 0)
        std::snprintf(command, sizeof serialPort.modemInitCommand, "AT V0 X4 S11=%d M0 &D2 S7=%d E0\r",
                      settings.dialSpeed, settings.waitForCarrier);
    else
        std::snprintf(command, sizeof serialPort.modemInitCommand, "AT V0 X4 S11=%d M1 L%d &D2 S7=%d E0\r",
                      settings.dialSpeed, settings.speakerVolume, settings.waitForCarrier);
    return 1;
}

int composeOperatorCommand(const char* text, char* command, size_t size)
{
    while (*text == ' ') ++text;
    command[0] = '\0';
    if (!*text) return 0;
    std::snprintf(command, size, "%s%s\r", startsWithAt(text) ? "" : "AT", text);
    return 1;
}

int modemCommand(const char* text, int waitFlag, int seconds, bool showText)
{
    serialSendString(text);
    return waitFlag == 1 ? modemWaitResult(seconds, showText) : -1;
}

int modemWaitResult(int seconds, bool showText)
{
    int n = seconds;
    while (ringCount() < 2) {
        if (n <= 0) break;
        --n;
        delayOneSecond();
    }
    if (n <= 0) {
        ringFlush();
        return -1;
    }
    uint8_t c1 = ringGet();
    const uint8_t c2 = ringGet();
    while (!isDigit(static_cast<char>(c1)) && ringCount() != 0) c1 = ringGet();
    if (showText) {
        showResultText(c1);
        if (c1 == '5') c1 = '1';
    }
    ringFlush();
    if (!isDigit(static_cast<char>(c1))) return 0;
    return isDigit(static_cast<char>(c2)) ? (c1 - '0') * 10 + (c2 - '0') : c1 - '0';
}

int modemAwaitAnswer(const char* command)
{
    const int64_t deadline = monotonicMs() + commandAnswerMs;
    // An echo starts as the command does; an answer (a result code, or a
    // word) never starts with the "A" of "AT".
    bool echoTaken = false;
    for (;;) {
        if (!ringWaitUntil(deadline)) return 0;
        const uint8_t c = ringGet();
        if (!isAnswerCharacter(c)) continue;
        if (!echoTaken && c == static_cast<uint8_t>(command[0])) {
            if (!skipPastLineEnd(deadline)) return 0;
            echoTaken = true;
            continue;
        }
        break;
    }
    // Read through the answer's own CR: at slow line speeds it is still on
    // its way when the answer's digit is in, and left behind it would be
    // taken for the first character of the next result.
    skipPastLineEnd(deadline);
    return 1;
}

int modemReset()
{
    delayOneSecond();
    ringFlush();
    uartDrain();
    bool answered = sendResetCommand();
    if (answered) {
        delayOneSecond();
        answered = awaitOk();
    }
    ringFlush();
    return answered ? 1 : 0;
}

ModemPower modemCheckPower()
{
    if (carrierDetected()) hangUp();
    if (modemReset() == 1) return ModemPower::on;
    for (;;) {
        // A port that did not open (another program's lock, a missing
        // device, a line that cannot be set): its reason stands in the
        // prompt's place, since switching the modem on would not help.
        status(serialPort.deviceError[0] ? serialPort.deviceError : powerPrompt);
        while (!keyWaiting()) {
        }
        clearStatusLine();
        if (readKey() == key::esc) {
            if (serialPort.deviceError[0]) status(serialPort.deviceError);
            return ModemPower::givenUp;
        }
        serialRemove();
        serialInstall();
        if (modemReset() == 1) return ModemPower::on;
    }
}
