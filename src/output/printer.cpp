#include "output/printer.h"

#include <cstdint>

#include "platform/keyboard.h"
#include "platform/printer_port.h"
#include "screen/error_prompts.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"

namespace {

struct PrinterCondition {
    uint8_t bit;
    bool whenSet;  // the condition holds when the bit is set (else when clear)
    bool beeps;
    const char* text;
};

// In the order of showing, so that the last that holds stays on the status line.
constexpr PrinterCondition conditions[] = {
    {printerStatus::timeOut, true, false, "time out error -- strike <esc> to abort or any other key to continue"},
    {printerStatus::ioError, true, true, "printer I/O error -- strike <esc> to abort or any other key to continue"},
    {printerStatus::selected, false, true, "printer not on line -- strike <esc> to abort or any other key to continue"},
    {printerStatus::outOfPaper, true, true,
     "printer out of paper -- strike <esc> to abort or any other key to continue"},
};

// Shows every condition that holds; true when none does.
bool reportPrinterConditions(uint8_t state)
{
    bool ready = true;
    for (const PrinterCondition& condition : conditions) {
        if (((state & condition.bit) != 0) != condition.whenSet) continue;
        ready = false;
        status(condition.text);
        if (condition.beeps) beep();
    }
    return ready;
}

}  // namespace

int checkPrinter(const char* portName)
{
    const std::string path = printerPortPath(portName);
    for (;;) {
        const bool ready = reportPrinterConditions(readPrinterStatus(path));
        const int k = ready ? 0 : readKey();
        clearStatusLine();
        if (ready) return 1;
        if (k == key::esc) return 0;
    }
}

int writeToPrinter(const char* portName, const std::string& bytes)
{
    const std::string path = printerPortPath(portName);
    size_t done = 0;
    for (;;) {
        const int error = writePrinterPort(path, bytes, done);
        if (error == 0) return 0;
        // Whatever kept the bytes out (a printer gone or stalled, a port that
        // refuses them), the operator retries the rest or gives them up.
        if (deviceErrorPrompt(printerPrefix, DeviceOperation::write) == deviceAbort) return error;
    }
}
