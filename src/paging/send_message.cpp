#include "paging/send_message.h"

#include <cstdint>

#include "comm/delay.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "directory/directory.h"
#include "directory/recipients.h"
#include "output/message_log.h"
#include "paging/host_call.h"
#include "paging/tone_pages.h"
#include "platform/clock.h"
#include "screen/screen.h"
#include "screen/settings_record.h"

namespace {

// The modem echoes the initialisation command and answers it within this time.
constexpr int64_t modemAnswerMs = 10000;
constexpr int operatorCommandSeconds = 60;
constexpr uint8_t CR = 0x0D;

// The echo of the command line, up to its CR, then the answer: the first
// character above CR (80h to FFh do not count). 1, or 0 at the deadline.
// The answer is read through its own CR: at slow line speeds that CR is
// still on its way when the answer's digit is in, and left behind it would
// be taken for the first character of the dial's result.
int awaitEchoAndAnswer()
{
    const int64_t deadline = monotonicMs() + modemAnswerMs;
    for (;;) {
        if (!ringWaitUntil(deadline)) return 0;
        if (ringGet() == CR) break;
    }
    for (;;) {
        if (!ringWaitUntil(deadline)) return 0;
        if (static_cast<int8_t>(ringGet()) > static_cast<int8_t>(CR)) break;
    }
    while (ringWaitUntil(deadline) && ringGet() != CR) {
    }
    return 1;
}

void sendOperatorCommand()
{
    char command[sizeof settings.modemInitString + 4];
    if (composeOperatorCommand(settings.modemInitString, command, sizeof command) == 1)
        modemCommand(command, 1, operatorCommandSeconds, alphaEntryAtCursor());
}

// The modem switched on, reset, initialised and given the operator's string:
// 1, or -1 when the Send command must end.
int prepareModem()
{
    status("Initializing Modem ...");
    if (modemCheckPower() != 1) return -1;
    modemCommand(modemInitCommand, 0, 0, false);
    delayOneSecond();
    if (awaitEchoAndAnswer() == 0) {
        status("Modem not responding");
        hangUp();
        return -1;
    }
    ringFlush();
    sendOperatorCommand();
    return 1;
}

}  // namespace

int sendMessage(const char* text, const char* fromText)
{
    for (DirectoryEntry* entry = directoryHead; entry; entry = entry->next) entry->outcome = pageNotSent;
    if (prepareModem() != 1) return -1;
    if (hasRecipientOfType(pagerAlpha)) callHost(text);
    if (hasRecipientOfType(pagerNumeric) || hasRecipientOfType(pagerTone)) sendToneNumericPages(text);
    if (settings.logEnabled == 1) writeMessageLog(text, fromText);
    ringFlush();
    return 1;
}
