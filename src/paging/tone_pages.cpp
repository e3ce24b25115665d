#include "paging/tone_pages.h"

#include <cstdio>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "output/message_log.h"
#include "paging/host_call.h"
#include "paging/host_reply.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"
#include "screen/settings_record.h"
#include "screen/text.h"

namespace {

// The ";" leaves the modem in command mode: it answers OK once it has dialled.
constexpr int pagerDialSeconds = 60;

// The log's digits of the message without their dashes; 0 when no digit is left.
int dialledDigits(const char* text, char* digits, size_t size)
{
    char logged[240];
    numericMessageDigits(text, logged, sizeof logged);
    size_t n = 0;
    bool anyDigit = false;
    for (const char* p = logged; *p && n + 1 < size; ++p) {
        if (*p == '-') continue;
        anyDigit = anyDigit || isDigit(*p);
        digits[n++] = *p;
    }
    digits[n] = '\0';
    return anyDigit ? 1 : 0;
}

void reportPagingError(const char* name)
{
    showComposedStatus("Error sending message to ", name);
    beep();
}

// Dials the pager at directoryCursor.
void pageByTelephone(const char* text)
{
    char name[64];
    composeFullName(name);
    showComposedStatus("Sending Message To ", name);
    char command[300];
    if (composePagerDialCommand(*directoryCursor, text, command, sizeof command) == 0) {
        reportPagingError(name);
        return;
    }
    if (modemCommand(command, 1, pagerDialSeconds, alphaEntryAtCursor()) != resultOk) {
        reportPagingError(name);
        hangUp();
        return;
    }
    directoryCursor->outcome = pageSent;
    status("Hanging Up Modem - Please Wait ... ");
    hangUp();
    if (settings.logEnabled == 1) directoryCursor->delivered = 1;
}

void pageSelected(PagerType type, const char* text)
{
    for (directoryCursor = directoryHead; directoryCursor; directoryCursor = directoryCursor->next)
        if (directoryCursor->selected == 1 && directoryCursor->pagerType == type) pageByTelephone(text);
}

}  // namespace

int composePagerDialCommand(const DirectoryEntry& entry, const char* text, char* command, size_t size)
{
    if (entry.pagerType != pagerNumeric) {
        std::snprintf(command, size, "AT DT %s;\r", entry.pagerNumber);
        return 1;
    }
    char digits[240];
    if (dialledDigits(text, digits, sizeof digits) == 0) return 0;
    std::snprintf(command, size, "AT DT %s,,,%s#;\r", entry.pagerNumber, digits);
    return 1;
}

void sendToneNumericPages(const char* text)
{
    if (tonePhoneLine() == 0) {
        // "sevice" is spelt so on purpose: the status line shows it that way.
        status("This sevice available for tone phones only - Strike any key when ready ...");
        readKey();
        return;
    }
    pageSelected(pagerNumeric, text);
    pageSelected(pagerTone, text);
}
