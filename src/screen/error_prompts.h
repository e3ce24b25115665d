// The reports of failed file and device operations on the status line: the
// file error with its text from the table of extended error codes, and the
// device prompt that lets the operator retry or abort.
#pragma once

#include <cerrno>

constexpr int dosErrorCount = 84;  // extended error codes 00h to 53h

// The text of an extended error code, or nullptr past the table.
const char* dosErrorText(int code);

// The extended error code nearest to a failed call's errno.
int dosErrorCodeFor(int error);

// Reports the failed call whose errno is given (the current errno when none
// is): with show 0 it returns the extended error code and shows nothing;
// otherwise the code's text and "-please correct" stand on the status line,
// the cursor after them, until a key is struck. 1 then, or -1 when that key
// was Esc. The cursor position of the caller is saved first, for
// restoreCursorPosition.
int reportDosError(int show, int error = errno);

// For an error the program cannot go on after: "Must shut down NOW !!!" and
// the process ends with status 255; it does not return.
void shutDownNow();

// The device error codes 0 to 12 and their texts; the prompt uses the write
// and the read fault.
constexpr int deviceErrorCount = 13;
enum class DeviceOperation { write = 10, read = 11 };

const char* deviceErrorText(int code);

// True for the errno of a device that has gone (unplugged, powered off).
bool isDeviceFailure(int error);

inline constexpr const char* modemPrefix = "Modem ";
inline constexpr const char* printerPrefix = "Printer ";

constexpr int deviceRetry = 1;
constexpr int deviceAbort = 2;

// The prompt for a failed write to or read from a device: the prefix, a
// blank, the fault's text and "-please correct - press any key ..." on the
// status line with a beep, until a key is struck; the line is then blanked.
// deviceAbort for Esc, deviceRetry for any other key.
int deviceErrorPrompt(const char* prefix, DeviceOperation operation);
