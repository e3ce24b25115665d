// The printer ports LPT1 to LPT4 and PRN. A port is the file (usually a
// symlink to a device, `ln -s /dev/usb/lp0 LPT1`) of its name in the current
// directory when there is one, else the parallel port /dev/lp0 to /dev/lp3;
// PRN is LPT1 unless it has a file of its own. A port is a plain file or a
// character device, never waited on at its opening. Its status comes as the
// printer status bits below.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The status bits of a printer, as the printer check reads them.
namespace printerStatus {
constexpr uint8_t timeOut = 0x01;
constexpr uint8_t ioError = 0x08;
constexpr uint8_t selected = 0x10;
constexpr uint8_t outOfPaper = 0x20;
constexpr uint8_t notBusy = 0x80;
constexpr uint8_t ready = selected | notBusy;
}  // namespace printerStatus

// The number of a port name, without regard to case: "LPT1" and "PRN" 0,
// "LPT2" 1, "LPT3" 2, "LPT4" 3, any other name 2.
int printerNumber(const char* portName);

// The file behind a port name: the file of its name (in capitals) in the
// current directory when there is one, even a dangling link; else for PRN
// what stands for LPT1, and for the others /dev/lp<printerNumber>. A name
// that holds a path is never looked up as a file.
std::string printerPortPath(const char* portName);

// The status of a parallel port's register as its driver reads it
// (LPGETSTATUS), as the status bits above.
uint8_t statusFromParallelLines(int lines);

// The printer's status at the path. A path that cannot be opened, is neither
// a plain file nor a character device, or a device that does not answer is a
// time-out; a plain file, or a device that keeps
// no status, is ready; a parallel port reports its error, select and paper
// lines.
uint8_t readPrinterStatus(const std::string& path);

// What the device itself reports, whatever a test installed.
uint8_t devicePrinterStatus(const std::string& path);

// Tests install their own printers' status; an empty function puts the
// device's back.
void setPrinterStatusReader(std::function<uint8_t(const std::string& path)> reader);

// Appends the bytes from `done` on to the printer at the path, counting in
// `done` what went: 0 when all went, else the errno of the failure. A
// printer that takes nothing for the bound is ETIMEDOUT.
int writePrinterPort(const std::string& path, const std::string& bytes, size_t& done);
