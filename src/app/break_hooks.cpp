#include "app/break_hooks.h"

#include "comm/serial_port.h"
#include "platform/files.h"
#include "platform/wait.h"
#include "screen/clock.h"
#include "screen/scoped_flag.h"

BreakHooksRecord breakHooks;

bool performBreak()
{
    if (breakHooks.busy) return false;
    const ScopedFlag<bool> busy(breakHooks.busy, true, false);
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
    if (breakHooks.installed) return 1;
    interruptHooks.breakKey = performBreak;
    breakHooks.installed = true;
    return 1;
}

int removeBreakHooks()
{
    removeTickHook();
    interruptHooks.breakKey = nullptr;
    breakHooks.installed = false;
    return 1;
}
