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
#include "screen/scoped_flag.h"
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
    clockSuppressed = 0;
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
    case scan::f1: do { clearArea(messageAreaTop, 0, 23, 79);
        } while (messageScreen(messageAreaTop) == MemoEnd::newMemo);
        clockEnabled = 1;
        clockSuppressed = 0;
        break;
    case scan::f2: {
        const ScopedFlag<int16_t> covered(clockSuppressed, 1, 0);
        userMenu();
        break;
    }
    case scan::f3:
        settingsScreen();
        clockSuppressed = 0;
        break;
    case scan::f4: {
        const ScopedFlag<int16_t> covered(clockSuppressed, 1, 0);
        listDirectory(directoryViewMode);
        break;
    }
    case scan::f5: {
        const ScopedFlag<int16_t> covered(clockSuppressed, 1, 0);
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
    messageAreaTop = static_cast<int8_t>(lines + 3);
    headerEndRow = static_cast<int8_t>(lines + 1);
    mainKeyBar();
}

void userMenu()
{
    clearScreen();
    userKeyBar();
    clockSuppressed = 1;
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
