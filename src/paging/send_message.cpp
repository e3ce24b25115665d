#include "paging/send_message.h"

#include "comm/delay.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "directory/directory.h"
#include "directory/recipients.h"
#include "output/message_log.h"
#include "paging/host_call.h"
#include "paging/tone_pages.h"
#include "screen/screen.h"
#include "screen/settings_record.h"

namespace {

constexpr int operatorCommandSeconds = 60;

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
    if (modemAwaitAnswer(modemInitCommand) == 0) {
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
