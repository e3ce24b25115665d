#include "settings/owner_info.h"

#include <cerrno>
#include <string>

#include "common/settings_record.h"
#include "common/text.h"
#include "directory/add_users.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "settings/settings_screen.h"

namespace {

const char* const ownerPrompts[] = {"Enter Your Name:", "Enter Your Company Name:", "Enter Address:",
                                    "Enter City, State and Zip Code:", "Enter Phone Number:"};

// The column after the longest prompt, where every answer starts.
constexpr int answerColumn = 32;

// The five owner lines, each ended by a line end, as the operator typed them.
std::string askOwnerLines()
{
    std::string lines;
    for (int i = 0; i < 5; ++i) {
        const int row = 1 + 2 * i;
        putText(ownerPrompts[i], row, 0, promptAttribute());
        gotoRowCol(row, answerColumn);
        char line[80];
        // Esc gives up on the line: it is written empty, never with the
        // editor's cancel mark.
        if (editField(line, 79, key::enter) < 0) line[0] = '\0';
        lines += std::string(line) + "\n";
    }
    return lines;
}

}  // namespace

void ensureOwnerInfo()
{
    if (fileExists(ownerFileName)) return;
    setColourNamesFromAttribute();
    cursorOn();
    clearScreen();
    const ClockHeldStill ownerScreen;
    // NAME.IDX is written once, after the last answer: a start that is cut
    // short leaves no file, and the next start asks again.
    if (!replaceFileAtomically(ownerFileName, toDosText(askOwnerLines()))) {
        reportWriteFailure(errno);
        return;
    }
    copyField(settings.loggedDrive, "C:");
    settings.loggedDrive[0] = currentDriveLetter();
    settingsScreen();  // leaving it saves COMM.IDX, which start-up loads next
    discardWaitingKeys();
    addUsers();
}
