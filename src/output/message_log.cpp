#include "output/message_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "common/text.h"
#include "directory/directory.h"
#include "output/printer.h"
#include "platform/files.h"
#include "screen/clock.h"
#include "screen/fields.h"

namespace {

bool namesPrinterPort(const char* device) { return startsWithIgnoringCase(device, "LPT"); }

std::string messageFor(PagerType type, const char* text)
{
    switch (type) {
    case pagerTone: return "\n";
    case pagerNumeric: {
        std::vector<char> digits(std::strlen(text) + 1);
        numericMessageDigits(text, digits.data(), digits.size());
        return digits.data();
    }
    case pagerAlpha: return text;
    default: return "";
    }
}

// The record of the entry: the stamp, the name and the From text on one
// line, the message indented by two blanks on the next.
std::string logRecord(const DirectoryEntry& entry, const char* text, const char* fromText)
{
    char fullName[64];
    composeFullNameOf(entry, fullName);
    char head[192];
    std::snprintf(head, sizeof head, "%s %-10s  %-25s    %-25s\n  ", clockState.dateText, clockState.timeText, fullName,
                  fromText);
    return head + messageFor(entry.pagerType, text) + "\n";
}

std::string logRecords(DirectoryEntry* first, const char* text, const char* fromText)
{
    std::string records;
    for (const DirectoryEntry* entry = first; entry; entry = entry->next)
        if (entry->delivered == 1) records += logRecord(*entry, text, fromText);
    return records;
}

// The records appended to the log file: true when all of them were written,
// else the file error report says why. The log is a file of the current
// directory under its own name: a link there is not followed.
bool appendToLogFile(const std::string& records)
{
    if (appendToFile(settings.logDevice, toDosText(records), Links::refuse)) return true;
    reportWriteFailure(errno);
    return false;
}

// The records in the log's text form: true when all of them were written.
bool appendToLog(const std::string& records)
{
    if (namesPrinterPort(settings.logDevice)) return writeToPrinter(settings.logDevice, toDosText(records)) == 0;
    return appendToLogFile(records);
}

}  // namespace

// A log that could not be written keeps the delivered marks, so that its
// records come with the next one. A log device that holds a path is refused:
// the log is a printer port or a file in the current directory.
void writeMessageLog(const char* text, const char* fromText) { writeMessageLogOf(userDirectory.head, text, fromText); }

void writeMessageLogOf(DirectoryEntry* first, const char* text, const char* fromText)
{
    if (holdsPath(settings.logDevice)) {
        reportWriteFailure(EACCES);
        return;
    }
    if (namesPrinterPort(settings.logDevice) && checkPrinter(settings.logDevice) != 1) return;
    if (!appendToLog(logRecords(first, text, fromText))) return;
    for (DirectoryEntry* entry = first; entry; entry = entry->next) entry->delivered = 0;
}

void numericMessageDigits(const char* text, char* digits, size_t size)
{
    if (size == 0) return;
    while (*text && !isDigit(*text) && *text != '#') ++text;
    size_t n = 0;
    for (; (isDigit(*text) || *text == '#' || *text == '-') && n + 1 < size; ++text) digits[n++] = *text;
    digits[n] = '\0';
}
