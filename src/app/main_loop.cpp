#include "app/main_loop.h"

#include "app/break_hooks.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "directory/add_users.h"
#include "directory/directory_list.h"
#include "directory/group_menu.h"
#include "message/message_form.h"
#include "message/message_screen.h"
#include "output/owner_header.h"
#include "platform/device_lock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/wait.h"
#include "queue/dispatch.h"
#include "queue/queue_list.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/header_rows.h"
#include "screen/keybars.h"
#include "screen/screen.h"
#include "settings/settings_screen.h"

namespace {

void startMainScreen()
{
    modemBuildInitString();
    selectDisplayPage(0);
    clearScreen();
    cursorOff();
    serialApplySettings();
    redrawMainScreen();
    if (const std::string notice = takeDeviceLockNotice(); !notice.empty()) status(notice.c_str());
    seedClockDate();
    mainFrame();
    installTickHook();
    showClockAgain();  // a break may have struck while a list or a menu held it
}

void exitSequence()
{
    serialRemove();
    removeBreakHooks();  // the timer tick with it
    closeAllFiles();
    restoreDosCursor();
}

}  // namespace

bool runMainCommand(uint8_t scanCode)
{
    switch (scanCode) {
    case scan::f1: do { clearArea(screenState.messageAreaTop, 0, 23, 79);
        } while (messageScreen(screenState.messageAreaTop) == MemoEnd::newMemo);
        resumeClock();  // a memo given up at its To field has not resumed it
        break;
    case scan::f2: userMenu(); break;
    case scan::f3:
        settingsScreen();
        showClockAgain();  // F1 in a field of the form holds it (see editField)
        break;
    case scan::f4: {
        const ClockHeldStill covered;
        listDirectory(directoryViewMode);
        break;
    }
    case scan::f5: {
        const ClockHeldStill covered;
        listQueue(queueListMode);
        break;
    }
    case scan::f6: exitSequence(); return false;
    default: beep(); break;
    }
    redrawMainScreen();
    mainFrame();
    return true;
}

namespace {

// Polls the keyboard until F6. While no key waits the queue is dispatched
// each time the ready test wakes: for serial bytes or the clock's next second.
void pollMainMenu()
{
    for (;;) {
        while (!keyWaiting()) dispatchQueue(messageForm.fromText);
        const uint8_t first = readKeyByte();
        if (first != key::extended) continue;
        if (!runMainCommand(readKeyByte())) return;
    }
}

}  // namespace

void redrawMainScreen()
{
    clearScreen();
    const int lines = printOwnerHeader(1);
    setHeaderLines(lines);
    mainKeyBar();
}

void userMenu()
{
    const ClockHeldStill covered;
    clearScreen();
    userKeyBar();
    for (;;) {
        switch (readCommandKey()) {
        case scan::f1: addUsers(); break;
        case scan::f2: listDirectory(directoryDeleteMode); continue;  // the list restores the menu screen it covered
        case scan::f3: listDirectory(directoryViewMode); continue;
        case scan::f4: groupMenu(); break;
        case scan::f5: redrawMainScreen(); return;
        default: beep(); break;
        }
        clearScreen();
        userKeyBar();
    }
}

void mainLoop()
{
    saveDosCursor();
    installBreakHooks();
    // The restart point: Ctrl-Break abandons whatever runs and comes back here
    // to build the main screen again.
    for (;;) {
        try {
            startMainScreen();
            pollMainMenu();
            return;
        } catch (const BreakRestart&) {
        }
    }
}
