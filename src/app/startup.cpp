#include "app/startup.h"

#include "app/main_loop.h"
#include "comm/delay.h"
#include "common/settings_record.h"
#include "common/text.h"
#include "directory/directory.h"
#include "directory/groups.h"
#include "message/saved_messages.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "settings/owner_info.h"
#include "settings/settings_file.h"

namespace {

const char* const titleLines[] = {
    "        QUILLBEAM        ", "                         ", "  Alphanumeric and Tone  ", "    Paging by Modem      ",
    "                         ", "   for Linux Terminals   ", "                         ",
};

const char* const welcomePages[][8] = {
    {"Welcome to QUILLBEAM.", "", "Write a memo, address it to users, groups or pager numbers,",
     "and strike Send: QUILLBEAM dials the paging company's host", "and delivers one page to every recipient.", "", "",
     ""},
    {"The keys:", "", "  F1 Make     write and send a memo", "  F2 User     add, delete and list users and groups",
     "  F3 Util     settings: modem, line, colours, date and time", "  F4 Tel Dir  the telephone directory",
     "  F5 List Q   memos waiting to be sent later", "  F6 Dos      leave QUILLBEAM"},
};

// The files the program rewrites; a rewrite that was killed can leave a
// temporary beside any of them.
const char* const dataFiles[] = {ownerFileName, settingsFileName, userFileName, groupFileName, savedMessagesFileName};

void showWelcomePage(const char* const* lines)
{
    clearScreen();
    for (int i = 0; i < 8; ++i) putText(lines[i], 6 + i, 10, screenAttribute());
    showStatus("Strike any key to continue ...", 24, 0, screenAttribute());
    readKey();
}

}  // namespace

void showTitleBox()
{
    drawBox(9, 26, 15, 51);
    for (int i = 0; i < 7; ++i) putText(titleLines[i], 9 + i, 27, screenAttribute());
}

void showWelcome()
{
    const ClockHeldStill covered;
    for (const auto& page : welcomePages) showWelcomePage(page);
}

int programEntry()
{
    readVideoMode();
    settings.screenAttribute = screenState.colourDisplay ? 0x1F : 0x07;
    for (const char* name : dataFiles) removeLeftoverTemporaries(name);
    setSavedMessagePicker(runSavedMessagePicker);
    ensureOwnerInfo();
    loadSettings();
    cursorOff();
    clearScreen();
    showTitleBox();
    for (int i = 0; i < 5; ++i) delayOneSecond();
    showWelcome();
    loadGroups();
    loadDirectory();
    clearScreen();
    gotoRowCol(8, 0);
    mainLoop();
    freeGroups();
    freeDirectory();
    clearScreen();
    return 1;
}
