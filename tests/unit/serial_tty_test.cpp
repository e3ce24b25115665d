// The real serial device on a pseudo-terminal that the test holds the other
// end of: the open, the line settings read back from the device, bytes both
// ways, the line dropped for a hang-up, and the settings put back at close.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "comm/serial_port.h"
#include "common/settings_record.h"
#include "harness.h"
#include "platform/wait.h"

namespace {

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        slavePath = ::ptsname(master);
    }
    ~PseudoTerminal()
    {
        if (master >= 0) ::close(master);
    }
    // What the program sent, after waiting up to a second for it.
    std::string take()
    {
        pollfd p{master, POLLIN, 0};
        std::string bytes;
        char chunk[256];
        while (::poll(&p, 1, 1000) > 0) {
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n <= 0) break;
            bytes.append(chunk, static_cast<size_t>(n));
            p.revents = 0;
            if (::poll(&p, 1, 50) <= 0) break;
        }
        return bytes;
    }
    void send(const std::string& bytes)
    {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // errno of a read on this end: EIO while nobody has the other end open.
    int readErrno()
    {
        char c;
        errno = 0;
        return ::read(master, &c, 1) < 0 ? errno : 0;
    }
    int master = -1;
    std::string slavePath;
};

// The line settings of a device as a fresh descriptor sees them.
termios settingsOf(const std::string& path)
{
    termios t{};
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::tcgetattr(fd, &t);
    ::close(fd);
    return t;
}

bool readable(int fd, int timeoutMs)
{
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

}  // namespace

class SerialTty : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        setSerialDevice(nullptr);
        ASSERT_FALSE(pty.slavePath.empty()) << "no pseudo-terminal";
    }
    void TearDown() override
    {
        serialDevice().close();
        HeadlessTest::TearDown();
    }
    PseudoTerminal pty;
};

TEST_F(SerialTty, ProgramsTheLineAndPutsItBackAtClose)
{
    const termios before = settingsOf(pty.slavePath);
    ASSERT_TRUE(before.c_lflag & ICANON);
    SerialDevice& device = serialDevice();
    ASSERT_EQ(device.open(pty.slavePath), 1) << device.error();
    ASSERT_EQ(device.configure({2400, 8, Parity::none, 2}), 1);

    termios t{};
    ASSERT_EQ(::tcgetattr(device.fd(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t{B2400});
    EXPECT_EQ(::cfgetispeed(&t), speed_t{B2400});
    // A pseudo-terminal always reads back 8 bits without parity; the word
    // length and parity reach a real port alike.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_TRUE(::fcntl(device.fd(), F_GETFL) & O_NONBLOCK);

    ASSERT_EQ(device.configure({300, 7, Parity::odd, 1}), 1);
    ASSERT_EQ(::tcgetattr(device.fd(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t{B300});
    EXPECT_FALSE(t.c_cflag & CSTOPB);

    device.close();
    EXPECT_EQ(device.fd(), -1);
    const termios after = settingsOf(pty.slavePath);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
}

TEST_F(SerialTty, APseudoTerminalTakesTheLineWhateverTheFramingAsked)
{
    // A pseudo-terminal has no word length or parity. Asked for the settings
    // it has already (a run killed before it put the line back left them), it
    // changes nothing and refuses the framing alone.
    const struct {
        const char* line;
        LineSettings settings;
    } cases[] = {
        {"300 7E1", {300, 7, Parity::even, 1}},
        {"1200 7O2", {1200, 7, Parity::odd, 2}},
        {"2400 5N1", {2400, 5, Parity::none, 1}},
        {"9600 8N1", {9600, 8, Parity::none, 1}},
    };
    SerialDevice& device = serialDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(device.open(pty.slavePath), 1) << device.error();
        ASSERT_EQ(device.configure(c.settings), 1) << device.error();
        EXPECT_EQ(device.configure(c.settings), 1) << device.error();
        EXPECT_EQ(device.error(), "");
        termios t{};
        ASSERT_EQ(::tcgetattr(device.fd(), &t), 0);
        EXPECT_FALSE(t.c_lflag & ICANON);
        device.close();
    }
}

TEST_F(SerialTty, ALineThatCannotBeSetSaysWhy)
{
    ASSERT_EQ(::symlink(pty.slavePath.c_str(), "COM1"), 0);
    SerialDevice& device = serialDevice();
    ASSERT_EQ(device.open("COM1"), 1) << device.error();
    ::close(pty.master);  // the far end hangs up: the line can no longer be set
    pty.master = -1;
    EXPECT_EQ(device.configure({300, 7, Parity::even, 1}), -1);
    EXPECT_EQ(device.error(), pty.slavePath + ": setting the line: Input/output error");
    device.close();
}

TEST_F(SerialTty, BytesBothWays)
{
    SerialDevice& device = serialDevice();
    ASSERT_EQ(device.open(pty.slavePath), 1);
    ASSERT_EQ(device.configure({9600, 8, Parity::none, 1}), 1);
    const std::string command = "ATZ\r\x01\xFF";
    ASSERT_EQ(device.write(reinterpret_cast<const uint8_t*>(command.data()), int(command.size())), int(command.size()));
    EXPECT_EQ(pty.take(), command);

    uint8_t buffer[64];
    EXPECT_EQ(device.read(buffer, sizeof buffer), 0);  // nothing waiting: no block
    pty.send("\r\nOK\r\n");
    ASSERT_TRUE(readable(device.fd(), 1000));
    const int n = device.read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size_t(n > 0 ? n : 0)), "\r\nOK\r\n");
}

TEST_F(SerialTty, APseudoTerminalHasNoModemLinesAndDropsTheLineForDtr)
{
    SerialDevice& device = serialDevice();
    ASSERT_EQ(device.open(pty.slavePath), 1);
    ASSERT_EQ(device.configure({1200, 7, Parity::even, 1}), 1);
    const ModemLines lines = device.modemLines();
    EXPECT_TRUE(lines.cts);
    EXPECT_TRUE(lines.dsr);
    EXPECT_FALSE(lines.dcd);

    device.setDtr(false);
    EXPECT_EQ(device.fd(), -1);
    EXPECT_EQ(pty.readErrno(), EIO);  // the far end sees the line go
    device.setDtr(true);
    ASSERT_GE(device.fd(), 0);
    EXPECT_EQ(pty.readErrno(), EAGAIN);
    termios t{};
    ASSERT_EQ(::tcgetattr(device.fd(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t{B1200});  // programmed again after the reopen
    EXPECT_FALSE(t.c_lflag & ICANON);
}

TEST_F(SerialTty, OpenFailuresSayWhichDeviceAndWhy)
{
    SerialDevice& device = serialDevice();
    EXPECT_EQ(device.open("/nonexistent/ttyQB"), -1);
    EXPECT_EQ(device.error(), "/nonexistent/ttyQB: No such file or directory");
    EXPECT_FALSE(device.isOpen());

    writeFile("plain", "not a tty");
    EXPECT_EQ(device.open("plain"), -1);
    EXPECT_EQ(device.error(), "plain: Inappropriate ioctl for device");
    EXPECT_FALSE(device.isOpen());

    ASSERT_EQ(::symlink("/nonexistent/ttyUSB9", "COM2"), 0);
    copyField(settings.commPort, "COM2");
    serialApplySettings();
    EXPECT_STREQ(serialPort.deviceError, "COM2: /nonexistent/ttyUSB9: No such file or directory");
}

TEST_F(SerialTty, ThePortOnAPseudoTerminalLinkedAsCom1)
{
    ASSERT_EQ(::symlink(pty.slavePath.c_str(), "COM1"), 0);
    const termios found = settingsOf(pty.slavePath);
    // The wait primitive sees the real descriptor; during the hang-up it
    // notes what the far end saw.
    int farEndDuringDrop = 0;
    machine.serial.readyAt = [&](int64_t) {
        if (interruptHooks.serialFd < 0 && serialPort.installed) farEndDuringDrop = pty.readErrno();
        return readable(interruptHooks.serialFd, 200);
    };
    settings.baudRate = 19200;
    serialApplySettings();
    ASSERT_STREQ(serialPort.deviceError, "");
    ASSERT_EQ(interruptHooks.serialFd, serialDevice().fd());
    termios t{};
    ASSERT_EQ(::tcgetattr(serialDevice().fd(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t{B19200});

    EXPECT_EQ(serialSendString("ATZ\r"), LineSend::sent);
    EXPECT_EQ(pty.take(), "ATZ\r");
    pty.send("\r\nOK\r\n");
    std::string ring;
    while (ring.size() < 6 && ringWaitUntil(machine.nowMs + 1000)) ring += static_cast<char>(ringGet());
    EXPECT_EQ(ring, "\r\nOK\r\n");

    hangUp();
    EXPECT_EQ(farEndDuringDrop, EIO);
    EXPECT_EQ(pty.readErrno(), EAGAIN);
    ASSERT_GE(serialDevice().fd(), 0);
    EXPECT_EQ(interruptHooks.serialFd, serialDevice().fd());

    ASSERT_NE(terminateHook, nullptr);
    terminateHook();
    EXPECT_EQ(interruptHooks.serialFd, -1);
    const termios after = settingsOf(pty.slavePath);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&found));
}

TEST_F(SerialTty, AFarEndThatGoesAwayStopsTheReceiveHandlerAndAWriteFaults)
{
    ASSERT_EQ(::symlink(pty.slavePath.c_str(), "COM1"), 0);
    machine.serial.readyAt = [](int64_t) { return readable(interruptHooks.serialFd, 0); };
    serialApplySettings();
    ASSERT_GE(interruptHooks.serialFd, 0);
    ::close(pty.master);
    pty.master = -1;
    delayMilliseconds(100);
    // The hung-up line was read once (end of file) and is no longer watched.
    EXPECT_EQ(interruptHooks.serialFd, -1);
    EXPECT_EQ(interruptHooks.serialReceive, nullptr);
    EXPECT_EQ(ringCount(), 0);

    // Writing to it fails with EIO: the operator is asked, and Esc gives the
    // line up.
    std::string prompt;
    machine.onPresent = [&](const VideoState&) {
        if (prompt.empty() && row(24).starts_with("Modem")) prompt = trimmedRow(24);
    };
    type(keys::Esc);
    EXPECT_EQ(serialSendString("AT\r"), LineSend::notReady);
    // The prompt is longer than the status line: it is cut at column 79.
    EXPECT_EQ(prompt, "Modem  Write Fault - Check if Device is On-Line-please correct - press any key .");
    EXPECT_FALSE(serialPort.installed);
}
