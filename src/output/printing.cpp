#include "output/printing.h"

#include <cerrno>
#include <optional>
#include <string>

#include "common/settings_record.h"
#include "common/text.h"
#include "directory/directory.h"
#include "output/owner_header.h"
#include "output/printer.h"
#include "platform/files.h"
#include "platform/print_spooler.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/screen.h"

namespace {

constexpr int namesPerLine = 4;
// The date and time stand from column 50; a line of recipients goes on below
// the first one's, past "     TO: ".
constexpr size_t stampIndent = 50;
constexpr size_t toIndent = 9;
constexpr char formFeed = '\x0C';

void appendDateAndTime(std::string& printout)
{
    const std::string indent(stampIndent, ' ');
    printout += "\n" + indent + clockState.dateText + "\n";
    printout += indent + clockState.timeText;
}

// Every recipient as "first middle last" (an empty middle name leaves two
// blanks), four to a line.
void appendRecipients(std::string& printout)
{
    printout += "\n\n\n\n     TO: ";
    int names = 0;
    for (const DirectoryEntry* entry = userDirectory.head; entry; entry = entry->next) {
        if (entry->selected != 1) continue;
        if (names > 0) printout += names % namesPerLine == 0 ? ",\n" + std::string(toIndent, ' ') : ", ";
        printout += std::string(entry->firstName) + " " + entry->middleName + " " + entry->lastName;
        ++names;
    }
}

void appendFromAndText(std::string& printout, const char* text, const char* fromText)
{
    printout += "\n\n\n   From:  ";
    printout += fromText;
    printout += "\n\n\n\nMessage: \n\n";
    printout += text;
}

// The spool file, made afresh; its bytes, or nothing, with the file error
// report saying why, when it could not be written whole.
std::optional<std::string> writeSpoolFile(const char* text, const char* fromText)
{
    std::string printout;
    printOwnerHeader(printout);
    clearStatusLine();
    appendDateAndTime(printout);
    appendRecipients(printout);
    appendFromAndText(printout, text, fromText);
    const std::string bytes = toDosText(printout);
    if (writeNewFile(printFileName, bytes)) return bytes;
    reportWriteFailure(errno);
    return std::nullopt;
}

// The spool file's bytes unchanged to the printer port, then a form feed.
void printDirectly(const std::string& bytes)
{
    if (checkPrinter(settings.printerPort) != 1) return;
    writeToPrinter(settings.printerPort, bytes + formFeed);
}

}  // namespace

void printMemo(const char* text, const char* fromText)
{
    const auto bytes = writeSpoolFile(text, fromText);
    if (!bytes) return;
    if (printSpooler().installed()) {
        submitToPrintSpooler(printFileName);
        return;
    }
    printDirectly(*bytes);
}

int submitToPrintSpooler(const char* fileName)
{
    if (printSpooler().submit(fileName) != 1) status("Error in printer queue");
    return 1;
}
