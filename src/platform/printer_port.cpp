#include "platform/printer_port.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/backend.h"
#include "platform/files.h"
#include "platform/wait.h"

namespace {

// A busy printer is offered the rest again after this long; one that takes
// nothing for the whole bound has stalled.
constexpr int64_t busyRetryMs = 50;
constexpr int64_t stalledMs = 30000;

std::function<uint8_t(const std::string&)> statusReader;

std::string upperCase(const char* text)
{
    std::string result;
    for (; *text; ++text) result.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*text))));
    return result;
}

// Closes the port on every way out, a Ctrl-Break restart included.
struct OpenPort {
    int fd;
    ~OpenPort()
    {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

int printerNumber(const char* portName)
{
    const std::string name = upperCase(portName);
    if (name == "LPT1" || name == "PRN") return 0;
    if (name == "LPT2") return 1;
    if (name == "LPT3") return 2;
    if (name == "LPT4") return 3;
    return 2;
}

std::string printerPortPath(const char* portName)
{
    std::string name = upperCase(portName);
    struct stat st {};
    if (!name.empty() && !holdsPath(portName) && ::lstat(name.c_str(), &st) == 0) return name;
    // PRN is the first port by another name: what stands for LPT1 stands for it.
    if (name == "PRN") return printerPortPath("LPT1");
    return "/dev/lp" + std::to_string(printerNumber(portName));
}

// Error and busy are active low, select and paper-out active high; the busy
// bit as read is already "not busy".
uint8_t statusFromParallelLines(int lines)
{
    uint8_t status = 0;
    if (!(lines & LP_PERRORP)) status |= printerStatus::ioError;
    if (lines & LP_PSELECD) status |= printerStatus::selected;
    if (lines & LP_POUTPA) status |= printerStatus::outOfPaper;
    if (lines & LP_PBUSY) status |= printerStatus::notBusy;
    return status;
}

uint8_t readPrinterStatus(const std::string& path)
{
    return statusReader ? statusReader(path) : devicePrinterStatus(path);
}

uint8_t devicePrinterStatus(const std::string& path)
{
    // Without O_NONBLOCK the parallel driver refuses to open a printer that
    // is off line or out of paper, which would hide which of the two it is.
    const int fd = openWithoutWaiting(path.c_str(), O_WRONLY, FileKind::regularOrDevice);
    if (fd < 0) return printerStatus::timeOut | printerStatus::selected;
    struct stat st {};
    uint8_t status = printerStatus::ready;
    int lines = 0;
    if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) {
        if (::ioctl(fd, LPGETSTATUS, &lines) == 0)
            status = statusFromParallelLines(lines);
        else if (errno != ENOTTY && errno != EINVAL)
            status = printerStatus::timeOut | printerStatus::selected;
    }
    ::close(fd);
    return status;
}

void setPrinterStatusReader(std::function<uint8_t(const std::string&)> reader) { statusReader = std::move(reader); }

int writePrinterPort(const std::string& path, const std::string& bytes, size_t& done)
{
    OpenPort port{openWithoutWaiting(path.c_str(), O_WRONLY | O_APPEND, FileKind::regularOrDevice)};
    if (port.fd < 0) return errno;
    int64_t stalledAt = backend().monotonicMs() + stalledMs;
    while (done < bytes.size()) {
        const ssize_t n = ::write(port.fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            stalledAt = backend().monotonicMs() + stalledMs;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno != EAGAIN) {
            return errno;
        } else if (backend().monotonicMs() >= stalledAt) {
            return ETIMEDOUT;
        } else {
            delayMilliseconds(busyRetryMs);
        }
    }
    const int fd = port.fd;
    port.fd = -1;
    return ::close(fd) == 0 ? 0 : errno;
}
