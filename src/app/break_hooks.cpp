#include "app/break_hooks.h"

#include "comm/serial_port.h"
#include "platform/files.h"
#include "platform/wait.h"
#include "screen/clock.h"
#include "screen/scoped_flag.h"

bool breakHooksInstalled = false;

namespace {

// Set while the break work runs: its one-second hang-up waits, and a second
// break struck meanwhile is not acted on.
bool breakBusy = false;

}  // namespace

bool performBreak()
{
    if (breakBusy) return false;
    const ScopedFlag<bool> busy(breakBusy, true, false);
    if (serialPort.installed && serialDevice().isOpen()) {
        hangUp();
        serialSendString("ATZ\r");
    }
    closeAllFiles();
    serialRemove();
    return true;
}

int installBreakHooks()
{
    if (breakHooksInstalled) return 1;
    interruptHooks.breakKey = performBreak;
    breakHooksInstalled = true;
    return 1;
}

int removeBreakHooks()
{
    removeTickHook();
    interruptHooks.breakKey = nullptr;
    breakHooksInstalled = false;
    return 1;
}
