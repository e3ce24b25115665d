#include "screen/error_prompts.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "platform/backend.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/wait.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"

namespace {

// The codes 00h to 23h in order, then the named ones above; the codes
// without a text of their own (24h to 4Fh, 51h) read "0x" and the code.
const char* const lowDosErrors[] = {
    " ",
    "Invalid Function Number",
    "File Not Found",
    "Path Not Found",
    "Too Many Files Open",
    "Access Denied",
    "Invalid Handle",
    "Memory Control Blocks Destroyed",
    "Insufficient Memory",
    "Memory Block Address Invalid",
    "Invalid Environment",
    "Invalid Format",
    "Access Code Invalid",
    "Data Invalid",
    "Message 0x0e",
    "Invalid Disk Drive",
    "Can Not Remove Directory",
    "Not the Same Device",
    "No More Files",
    "Disk Write Protected",
    "Unknown Unit",
    "Drive Not Ready",
    "Unknown Connamd",
    "CRC Data Error",
    "Bad Request Structure Length",
    "Seek Error",
    "Unknown Medium Type",
    "Sector Not Found",
    "Printer Out Of Paper",
    "Write Fault",
    "Read Fault",
    "General Failure",
    "Sharing Violation",
    "Lock Violation",
    "Disk Change Invalid",
    "FCB Unavailable",
};

struct NamedDosError {
    int code;
    const char* text;
};
const NamedDosError highDosErrors[] = {
    {0x50, "File Already Exists"}, {0x52, "Can Not Make Directory"}, {0x53, "Hard Failure"}};

// One 36-byte slot per code, as the report reads them.
struct DosErrorTable {
    char slots[dosErrorCount][36];
    DosErrorTable()
    {
        for (int code = 0; code < dosErrorCount; ++code) std::snprintf(slots[code], sizeof slots[code], "0x%02x", code);
        for (int code = 0; code < static_cast<int>(std::size(lowDosErrors)); ++code)
            std::snprintf(slots[code], sizeof slots[code], "%s", lowDosErrors[code]);
        for (const NamedDosError& e : highDosErrors) std::snprintf(slots[e.code], sizeof slots[e.code], "%s", e.text);
    }
};

const char* const deviceErrors[deviceErrorCount] = {
    "Please Remove Write Protect Tab from Disk",
    "Unknown Unit",
    "Not Ready",
    "Unknown Command",
    "CRC Data Error",
    "Bad Drive Request",
    "Drive Seek Error",
    "Unknown Medium",
    "Sector Not Found On Disk - Reformat",
    "Printer Out Of Paper",
    "Write Fault - Check if Device is On-Line",
    "Read Fault - Check if Device is On Line",
    "General Failure - Check Disk Format",
};

constexpr int generalFailure = 0x1F;

}  // namespace

const char* dosErrorText(int code)
{
    static const DosErrorTable table;
    return code >= 0 && code < dosErrorCount ? table.slots[code] : nullptr;
}

int dosErrorCodeFor(int error)
{
    switch (error) {
    case ENOENT: return 0x02;
    case ENOTDIR: return 0x03;
    case EMFILE:
    case ENFILE: return 0x04;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP: return 0x05;  // ELOOP: a link where none is followed
    case EBADF: return 0x06;
    case ENOMEM: return 0x08;
    case EROFS: return 0x13;
    case ENODEV:
    case ENXIO: return 0x14;
    case ENOSPC:
    case EFBIG: return 0x1D;
    case EIO: return 0x1F;
    case EBUSY: return 0x20;
    case EAGAIN: return 0x21;
    case EEXIST: return 0x50;
    default: return generalFailure;
    }
}

int reportDosError(int show, int error)
{
    const int code = dosErrorCodeFor(error);
    if (!show) return code;
    const std::string text = std::string(dosErrorText(code)) + "-please correct";
    saveCursorPosition();
    statusPrompt(text.c_str());
    return readKey() == key::esc ? -1 : 1;
}

void shutDownNow()
{
    showStatus("Must shut down NOW !!!", 24, 0, screenAttribute());
    closeAllFiles();
    if (terminateHook) terminateHook();
    presentScreen();
    backend().exitProcess(255);
}

const char* deviceErrorText(int code) { return code >= 0 && code < deviceErrorCount ? deviceErrors[code] : nullptr; }

bool isDeviceFailure(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

int deviceErrorPrompt(const char* prefix, DeviceOperation operation)
{
    const std::string text = std::string(prefix) + " " + deviceErrorText(static_cast<int>(operation)) +
                             "-please correct - press any key ...";
    showStatus(text.c_str(), 24, 0, screenAttribute());
    beep();
    const int k = readKey();
    clearStatusLine();
    return k == key::esc ? deviceAbort : deviceRetry;
}
