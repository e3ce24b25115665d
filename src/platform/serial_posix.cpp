// The real serial device: a Linux tty opened without becoming the controlling
// terminal and without blocking. A pseudo-terminal has no modem lines; there
// CTS and DSR count as present, carrier as absent, and dropping DTR closes the
// device until DTR is raised again, which the far end sees as the line going.
#include "platform/serial_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/device_lock.h"

namespace {

struct SpeedCode {
    int rate;
    speed_t code;
};

constexpr SpeedCode speedCodes[] = {
    {110, B110},     {150, B150},       {300, B300},       {600, B600},     {1200, B1200},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

// A rate the line cannot run at falls back to 110, as the line-parameter byte does.
speed_t speedCode(int rate)
{
    for (const SpeedCode& s : speedCodes)
        if (s.rate == rate) return s.code;
    return B110;
}

tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

// The name to report: where a COMn symlink points, else the path itself.
std::string shownPath(const std::string& path)
{
    char target[256];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return path;
    return std::string(target, static_cast<size_t>(n));
}

class PosixSerialDevice : public SerialDevice {
public:
    ~PosixSerialDevice() override { PosixSerialDevice::close(); }  // this class's, as in any destructor

    int open(const std::string& path) override
    {
        close();
        devicePath = path;
        // The lock first: another program's modem is not to be touched at all.
        const LockAttempt lock = holdDeviceLock(path);
        holder = lock.state == LockState::inUse ? lock.holder : 0;
        if (lock.state == LockState::inUse) {
            errorText = "Modem in use by process " + std::to_string(holder);
            return -1;
        }
        if (lock.state == LockState::refused) {
            errorText = lock.why;
            return -1;
        }
        if (openDescriptor() < 0) {
            releaseDeviceLock();  // no device, nothing to guard
            return -1;
        }
        int bits = 0;
        hasModemLines = ::ioctl(descriptor, TIOCMGET, &bits) == 0;
        return 1;
    }

    bool isOpen() const override { return descriptor >= 0 || lineDropped; }

    int configure(const LineSettings& line) override
    {
        errorText.clear();
        if (descriptor < 0) {
            errorText = shownPath(devicePath) + ": not open";
            return -1;
        }
        termios t = found;
        ::cfmakeraw(&t);
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
        t.c_cflag |= CREAD | CLOCAL | sizeFlag(line.dataBits);
        if (line.parity != Parity::none) t.c_cflag |= PARENB;
        if (line.parity == Parity::odd) t.c_cflag |= PARODD;
        if (line.stopBits == 2) t.c_cflag |= CSTOPB;
        // VMIN 1 keeps "nothing waiting" (EAGAIN on the non-blocking read)
        // apart from "line hung up" (end of file).
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        // speedCode gives one of the B constants, which these always take.
        (void)::cfsetispeed(&t, speedCode(line.baudRate));
        (void)::cfsetospeed(&t, speedCode(line.baudRate));
        if (::tcsetattr(descriptor, TCSANOW, &t) != 0) {
            const int error = errno;
            if (!onlyFramingRefused(t)) {
                errorText = shownPath(devicePath) + ": setting the line: " + std::strerror(error);
                return -1;
            }
        }
        programmed = t;
        isProgrammed = true;
        return 1;
    }

    int write(const uint8_t* bytes, int count) override
    {
        if (descriptor < 0) return -1;
        const ssize_t n = ::write(descriptor, bytes, static_cast<size_t>(count));
        if (n >= 0) return static_cast<int>(n);
        return errno == EAGAIN || errno == EINTR ? 0 : -1;
    }

    int read(uint8_t* bytes, int capacity) override
    {
        if (descriptor < 0) return -1;
        const ssize_t n = ::read(descriptor, bytes, static_cast<size_t>(capacity));
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        return -1;  // end of file or EIO: the far end has gone
    }

    bool transmitterEmpty() override
    {
        if (descriptor < 0) return false;
        int queued = 0;
        return ::ioctl(descriptor, TIOCOUTQ, &queued) != 0 || queued == 0;
    }

    ModemLines modemLines() override
    {
        if (descriptor < 0) return {};
        if (!hasModemLines) return {true, true, false};
        int bits = 0;
        if (::ioctl(descriptor, TIOCMGET, &bits) != 0) return {};
        return {(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_CAR) != 0};
    }

    void setDtr(bool on) override
    {
        if (hasModemLines) {
            if (descriptor < 0) return;
            int bit = TIOCM_DTR;
            ::ioctl(descriptor, on ? TIOCMBIS : TIOCMBIC, &bit);
            return;
        }
        if (!on && descriptor >= 0) {
            closeDescriptor();
            lineDropped = true;
        } else if (on && lineDropped) {
            lineDropped = false;
            // The settings this device took before; a pseudo-terminal refuses
            // their framing again, which configure() already let pass.
            if (openDescriptor() >= 0 && isProgrammed) (void)::tcsetattr(descriptor, TCSANOW, &programmed);
        }
    }

    void close() override
    {
        closeDescriptor();
        lineDropped = false;
        isProgrammed = false;
    }

    int fd() const override { return descriptor; }
    const std::string& error() const override { return errorText; }
    long lockHolder() const override { return holder; }

private:
    // A pseudo-terminal has no line framing: it keeps 8 bits without parity
    // whatever it is asked, and refuses (EINVAL) a request that would change
    // nothing else. True when that is all it refused: everything else the
    // line was asked for reads back.
    bool onlyFramingRefused(const termios& wanted) const
    {
        termios now{};
        if (hasModemLines || ::tcgetattr(descriptor, &now) != 0) return false;
        constexpr tcflag_t framingAndSpeed = CSIZE | PARENB | PARODD | CSTOPB | CBAUD | CBAUDEX | CIBAUD;
        return now.c_iflag == wanted.c_iflag && now.c_oflag == wanted.c_oflag && now.c_lflag == wanted.c_lflag &&
               (now.c_cflag & ~framingAndSpeed) == (wanted.c_cflag & ~framingAndSpeed) &&
               ::cfgetispeed(&now) == ::cfgetispeed(&wanted) && ::cfgetospeed(&now) == ::cfgetospeed(&wanted) &&
               now.c_cc[VMIN] == wanted.c_cc[VMIN] && now.c_cc[VTIME] == wanted.c_cc[VTIME];
    }

    int openDescriptor()
    {
        errorText.clear();
        descriptor = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor >= 0 && ::tcgetattr(descriptor, &found) == 0) return descriptor;
        errorText = shownPath(devicePath) + ": " + std::strerror(errno);
        if (descriptor >= 0) ::close(descriptor);
        descriptor = -1;
        return -1;
    }

    void closeDescriptor()
    {
        if (descriptor < 0) return;
        (void)::tcsetattr(descriptor, TCSANOW, &found);  // the device is let go either way
        ::close(descriptor);
        descriptor = -1;
    }

    std::string devicePath;
    std::string errorText;
    int descriptor = -1;
    termios found{};
    termios programmed{};
    bool isProgrammed = false;
    bool hasModemLines = false;
    bool lineDropped = false;  // a pseudo-terminal closed while DTR is down
    long holder = 0;           // the process that held the lock at the last open
};

// The serial device the program speaks through: the tty, or one put in its place.
struct SerialDevices {
    PosixSerialDevice real;
    SerialDevice* installed = nullptr;
};

SerialDevices serialDevices;

}  // namespace

SerialDevice& serialDevice() { return serialDevices.installed ? *serialDevices.installed : serialDevices.real; }

void setSerialDevice(SerialDevice* device) { serialDevices.installed = device; }

std::string serialDevicePath(int portNumber)
{
    std::string name = "COM" + std::to_string(portNumber);
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0) return name;
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}
