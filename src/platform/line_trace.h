// A trace of the serial line: every byte the program wrote to the modem and
// read from it, one line per burst, with the milliseconds since the port was
// first opened, the direction and the bytes with control characters by name:
//
//        1203 > AT DT 5551234<CR>
//        1250 < <CR><LF>CONNECT<CR><LF>
//
// It sits between the COM port and the device, so it holds what the line
// carried and nothing else.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/serial_device.h"

enum class LineDirection : char { written = '>', read = '<' };

// The bytes as text: printable characters as they are, the others as <STX>,
// <CR>, <ESC>, <DEL> or, from 80h up, in hexadecimal: <80h>.
std::string traceBytes(const uint8_t* bytes, int count);

// Gathers the bytes into bursts: the bytes of one direction until the
// direction changes or the line has been quiet for burstGapMs.
class LineTrace {
public:
    static constexpr int64_t burstGapMs = 100;

    explicit LineTrace(FILE* file) : out(file) {}
    void record(int64_t ms, LineDirection direction, const uint8_t* bytes, int count);
    // Writes the burst gathered so far.
    void flush();
    // The errno of the first write that failed; 0 while every one went.
    int writeError() const { return error; }

private:
    FILE* out;
    int error = 0;
    std::string burst;
    LineDirection burstDirection = LineDirection::written;
    int64_t burstStartMs = 0;
    int64_t lastMs = 0;
};

// The device with every byte it carries recorded in the trace.
class TracedSerialDevice : public SerialDevice {
public:
    TracedSerialDevice(SerialDevice& device, LineTrace& lineTrace) : line(device), trace(lineTrace) {}
    int open(const std::string& path) override;
    bool isOpen() const override { return line.isOpen(); }
    int configure(const LineSettings& wanted) override { return line.configure(wanted); }
    int write(const uint8_t* bytes, int count) override;
    int read(uint8_t* bytes, int capacity) override;
    bool transmitterEmpty() override { return line.transmitterEmpty(); }
    ModemLines modemLines() override { return line.modemLines(); }
    void setDtr(bool on) override { line.setDtr(on); }
    void close() override;
    int fd() const override { return line.fd(); }
    const std::string& error() const override { return line.error(); }
    long lockHolder() const override { return line.lockHolder(); }

private:
    SerialDevice& line;
    LineTrace& trace;
    int64_t startMs = -1;  // the trace's times count from the first open
};

// Appends the trace of the line to the file from now until the process ends;
// a failed write is reported on standard error at the end. False, with the
// reason in why, when the file cannot be opened: it must be a regular file,
// or none yet, and is not reached through a symbolic link.
bool startLineTrace(const std::string& path, std::string& why);

// The trace that startLineTrace began, or null: a connection that is not the
// serial line records its bytes there as well.
LineTrace* activeLineTrace();
// Puts a trace of the caller's own in place of the line's (null: the line's
// again), for a test that reads what a connection recorded.
void setActiveLineTrace(LineTrace* trace);
