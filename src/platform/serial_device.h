// The character device behind the COM port: opened, programmed, read and
// written without ever blocking, with the modem lines DTR (out) and CTS, DSR,
// DCD (in). The real one is a Linux tty (a serial port or a pseudo-terminal);
// the headless machine has a scripted peer on virtual time.
#pragma once

#include <cstdint>
#include <string>

enum class Parity : uint8_t { none, odd, even };

struct LineSettings {
    int baudRate = 300;
    int dataBits = 7;  // 5 to 8
    Parity parity = Parity::even;
    int stopBits = 1;  // 1 or 2
};

struct ModemLines {
    bool cts = false;
    bool dsr = false;
    bool dcd = false;
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;
    // 1 when the device is open; -1 when it cannot be, with error() saying
    // which device and why ("/dev/ttyS0: Permission denied").
    virtual int open(const std::string& path) = 0;
    virtual bool isOpen() const = 0;
    // Speed and framing; raw bytes, no flow control by the driver. 1 or -1.
    virtual int configure(const LineSettings& line) = 0;
    // Bytes taken: 0 while the transmitter is full, -1 when the line is gone
    // (errno says why: EIO, ENXIO or ENODEV for a device unplugged).
    virtual int write(const uint8_t* bytes, int count) = 0;
    // Bytes read: 0 when nothing waits, -1 when the line is gone (errno as for
    // write; left alone at end of file).
    virtual int read(uint8_t* bytes, int capacity) = 0;
    // Nothing left to transmit.
    virtual bool transmitterEmpty() = 0;
    virtual ModemLines modemLines() = 0;
    virtual void setDtr(bool on) = 0;
    // Puts back the line settings found at open and closes.
    virtual void close() = 0;
    // The descriptor for the wait primitive to watch, -1 for none.
    virtual int fd() const = 0;
    virtual const std::string& error() const = 0;
    // The process holding the device's lock when open() failed for that
    // reason, else 0.
    virtual long lockHolder() const { return 0; }
};

// The device the COM port uses: the real one unless a test installed another.
SerialDevice& serialDevice();
// nullptr puts the real device back.
void setSerialDevice(SerialDevice* device);

// The device of COMn (n = 1 to 4): the file COMn in the current directory
// when there is one (usually a symlink to a tty), /dev/ttyS(n-1) otherwise.
std::string serialDevicePath(int portNumber);
