// The printer on a port (LPT1 to LPT4, PRN): its readiness check with the
// operator, and the one place where bytes are written to it.
#pragma once

#include <string>

// Shows what keeps the printer from printing and reads a key, until the
// printer is ready (1) or the operator gives up with Esc (0).
int checkPrinter(const char* portName);

// Writes the bytes to the port's printer: 0, or the errno of the failure
// that the operator gave up on. Every failed write asks the operator, with
// the "Printer " prompt, to retry (the rest) or give up.
int writeToPrinter(const char* portName, const std::string& bytes);
