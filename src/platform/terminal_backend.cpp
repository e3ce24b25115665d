#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/device_lock.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/real_backend.h"
#include "platform/terminal.h"
#include "platform/terminal_presenter.h"

namespace {

constexpr int64_t escapeDelayMs = 25;

// State that the signal handlers read: plain data filled before they are installed.
termios originalTermios;
volatile sig_atomic_t termiosSaved = 0;
volatile sig_atomic_t terminalRestored = 0;
char leaveSequence[256];
size_t leaveLength = 0;

struct sigaction previousCrashAction[std::size(crashSignals)];
alignas(16) char alternateStack[64 * 1024];

void writeAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// Async-signal-safe: puts the terminal back so that the shell is usable after
// a crash, then lets the signal do what it did before (core dump, or a
// sanitizer's report).
void onCrashSignal(int signo)
{
    releaseDeviceLockFromSignal();
    if (termiosSaved && !terminalRestored) {
        writeAll(STDOUT_FILENO, leaveSequence, leaveLength);
        (void)tcsetattr(STDIN_FILENO, TCSANOW, &originalTermios);  // nothing more a crash can do
        terminalRestored = 1;
    }
    for (size_t i = 0; i < std::size(crashSignals); ++i)
        if (crashSignals[i] == signo) sigaction(signo, &previousCrashAction[i], nullptr);
    raise(signo);
}

void restoreTerminal()
{
    if (terminalRestored || !termiosSaved) return;
    presenterStop();
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &originalTermios);  // the process is ending: nothing to fall back to
    static const char showCursor[] = "\033[?25h";
    writeAll(STDOUT_FILENO, showCursor, sizeof showCursor - 1);
    terminalRestored = 1;
}

class TerminalBackend : public RealBackend {
public:
    WaitOutcome waitUntil(int64_t deadlineMs, WaitPurpose, int serialFd, std::span<DescriptorWatch> watches) override;

    void present(const VideoState& state, bool full) override { presenterShow(state, full); }

    void beep(int lengthMs) override
    {
        if (lengthMs > 0) presenterBeep();
    }

    [[noreturn]] void exitProcess(int status) override
    {
        restoreTerminal();
        std::exit(status);
    }

private:
    // Decodes raw bytes up to and including a Ctrl-Break; the rest waits for
    // the next wait, so that keys typed after the break follow its handling.
    void decodeWaiting(WaitOutcome& outcome);
    // A lone Esc whose sequence did not follow in time is the Esc key.
    void endLoneEscape(int64_t now, WaitOutcome& outcome);
    // What the terminal has typed, read without blocking.
    void readTerminal(WaitOutcome& outcome);

    KeyDecoder decoder;
    std::string undecoded;
    int64_t escapeDeadlineMs = 0;
};

void TerminalBackend::decodeWaiting(WaitOutcome& outcome)
{
    DecodedKeys decoded;
    size_t used = 0;
    while (used < undecoded.size() && !outcome.breakKey)
        if (decoder.feed(static_cast<uint8_t>(undecoded[used++]), decoded)) outcome.breakKey = true;
    undecoded.erase(0, used);
    if (decoder.escapePending()) escapeDeadlineMs = monotonicMs() + escapeDelayMs;
    if (!decoded.keys.empty()) {
        keyboardFeed(reinterpret_cast<const uint8_t*>(decoded.keys.data()), static_cast<int>(decoded.keys.size()));
        outcome.keys = true;
    }
}

void TerminalBackend::endLoneEscape(int64_t now, WaitOutcome& outcome)
{
    if (!decoder.escapePending() || now < escapeDeadlineMs) return;
    DecodedKeys decoded;
    decoder.escapeDelayPassed(decoded);
    keyboardFeed(reinterpret_cast<const uint8_t*>(decoded.keys.data()), static_cast<int>(decoded.keys.size()));
    outcome.keys = true;
}

void TerminalBackend::readTerminal(WaitOutcome& outcome)
{
    // The terminal is in raw mode with VMIN = VTIME = 0: read never blocks.
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
        undecoded.append(buffer, static_cast<size_t>(n));
        decodeWaiting(outcome);
    } else if (n < 0 && errno == EIO) {
        outcome.terminateSignal = SIGHUP;
    }
}

bool somethingCame(const WaitOutcome& outcome)
{
    return outcome.keys || outcome.serial || outcome.descriptors || outcome.breakKey || outcome.terminateSignal ||
           outcome.resized;
}

WaitOutcome TerminalBackend::waitUntil(int64_t deadlineMs, WaitPurpose, int serialFd,
                                       std::span<DescriptorWatch> watches)
{
    WaitOutcome outcome;
    if (!undecoded.empty()) decodeWaiting(outcome);
    bool polled = false;  // input is looked at once even when the deadline has passed
    for (;;) {
        if (const int signo = pendingTerminateSignal()) outcome.terminateSignal = signo;
        if (takeResize()) {
            presenterResized();
            outcome.resized = true;
        }
        const int64_t now = monotonicMs();
        endLoneEscape(now, outcome);
        if (somethingCame(outcome)) return outcome;
        if (polled && now >= deadlineMs) return outcome;

        int64_t timeout = std::max<int64_t>(0, deadlineMs - now);
        if (decoder.escapePending()) timeout = std::min(timeout, std::max<int64_t>(0, escapeDeadlineMs - now));
        // A signal's flag is read at the top of the next turn.
        const PollResult ready = pollEvents(timeout, STDIN_FILENO, serialFd, watches);
        polled = true;
        if (ready.failed) return outcome;
        if (ready.input) readTerminal(outcome);
        if (ready.inputClosed) outcome.terminateSignal = SIGHUP;  // the terminal went away
        if (ready.serial) outcome.serial = true;
        if (ready.descriptors) outcome.descriptors = true;
    }
}

TerminalBackend* instance = nullptr;

}  // namespace

Backend* createTerminalBackend()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fputs("quillbeam: standard input and output must be a terminal\n", stderr);
        return nullptr;
    }
    if (instance) return instance;
    if (tcgetattr(STDIN_FILENO, &originalTermios) != 0 || !makeSelfPipe()) {
        std::fprintf(stderr, "quillbeam: cannot take over the terminal: %s\n", std::strerror(errno));
        return nullptr;
    }

    // Installed before the screen is taken, so that a signal that comes at
    // once finds its handler.
    installHandler(SIGWINCH, onEventSignal, 0);
    for (int signo : terminateSignals) installHandler(signo, onEventSignal, 0);
    // A write to a closed pipe or socket fails with EPIPE where it is made.
    installHandler(SIGPIPE, SIG_IGN, 0);

    if (!presenterStart()) {
        std::fputs("quillbeam: this terminal type is not known to terminfo, or cannot place its cursor (check TERM)\n",
                   stderr);
        return nullptr;
    }
    termiosSaved = 1;
    leaveLength = presenterLeaveSequence(leaveSequence, sizeof leaveSequence);
    std::atexit(restoreTerminal);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);  // a stack overflow still reaches the crash handler
    for (size_t i = 0; i < std::size(crashSignals); ++i)
        installHandler(crashSignals[i], onCrashSignal, SA_ONSTACK, &previousCrashAction[i]);

    // Raw input: no signals from the keyboard (Ctrl-C, Ctrl-\ and Ctrl-Z are
    // keys), no flow control, no echo, no translation; reads return at once.
    termios raw{};
    if (tcgetattr(STDIN_FILENO, &raw) != 0) raw = originalTermios;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
    raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // The terminal took tcgetattr above; one that keeps its cooked mode still
    // delivers the keys, only echoed and a line at a time.
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &raw);

    instance = new TerminalBackend;
    return instance;
}
