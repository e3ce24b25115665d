// The Hayes command layer over the serial port: the initialisation command
// composed from the settings, the reset that waits for "OK", the power check
// with the operator's prompt, commands, and the numeric result codes with the
// status-line text of each.
#pragma once

#include <cstddef>

#include "comm/serial_port.h"

enum ModemResultCode : int {
    resultOk = 0,
    resultConnect = 1,
    resultRing = 2,
    resultNoCarrier = 3,
    resultError = 4,
    resultConnect1200 = 5,
    resultNoDialtone = 6,
    resultBusy = 7,
    resultNoAnswer = 8,
    resultConnect2400 = 10,
};

// The status-line text of a one-digit result code; nullptr when it has none
// ("" for OK, which blanks the line).
const char* modemResultText(int code);

// Composes serialPort.modemInitCommand from the settings. Always 1.
int modemBuildInitString();

// The operator's own modem string as a command: leading blanks skipped, "AT"
// in front unless it starts with "AT" in any case, CR behind. 1 when there is
// a command, 0 (command empty) when nothing but blanks remains.
int composeOperatorCommand(const char* text, char* command, size_t size);

// Sends the text; with waitFlag 1 returns modemWaitResult(seconds, showText),
// else -1.
int modemCommand(const char* text, int waitFlag, int seconds, bool showText);
// The next numeric result code within the seconds, or -1; empties the ring.
// With showText the code's text goes to the status line and a 5
// (CONNECT 1200) counts as 1.
int modemWaitResult(int seconds, bool showText);
// The answer to the command just sent: read past the modem's echo of the
// command when it echoes one (a modem whose stored profile has echo off does
// not), then the first character above CR and the rest of its line. 1, or 0
// when none came within ten seconds.
int modemAwaitAnswer(const char* command);
// "ATZ" and the modem's "OK" (or numeric 0): 1, or 0 when it does not answer.
int modemReset();

enum class ModemPower {
    on,       // the modem answered its reset
    givenUp,  // the operator struck Esc at the power prompt
};

// Hangs up a call still up and resets the modem; while it does not answer,
// asks the operator to switch it on and tries again.
ModemPower modemCheckPower();
