#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/batch.h"
#include "platform/device_lock.h"
#include "platform/keyboard.h"

namespace {

int selfPipe[2] = {-1, -1};
volatile sig_atomic_t terminatePending = 0;

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void onTerminateSignal(int signo)
{
    const int savedErrno = errno;
    terminatePending = signo;
    const char byte = 0;
    [[maybe_unused]] ssize_t n = write(selfPipe[1], &byte, 1);
    errno = savedErrno;
}

// The handler is reset on entry, so the signal then does what it always does.
void onCrashSignal(int signo)
{
    releaseDeviceLockFromSignal();
    raise(signo);
}

void installHandler(int signo, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signo, &action, nullptr);
}

std::string timeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void writeLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The status line's text without the blanks around it; clearing is no text.
std::string trimmed(const char* text)
{
    std::string s(text);
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

class BatchBackend : public Backend {
public:
    explicit BatchBackend(StatusReport report) : report(report) {}

    int64_t monotonicMs() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
    }

    int64_t localWallMs() override
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        return (int64_t{ts.tv_sec} + local.tm_gmtoff) * 1000 + ts.tv_nsec / 1000000;
    }

    WaitOutcome waitUntil(int64_t deadlineMs, WaitPurpose purpose, int serialFd) override;
    void present(const VideoState&, bool) override {}
    void beep(int) override {}

    void statusShown(const char* text) override
    {
        const std::string line = trimmed(text);
        if (line.empty()) return;
        if (report == StatusReport::every)
            writeLine(timeStamp() + " " + line);
        else
            held.push_back({timeStamp(), line});
    }

    [[noreturn]] void exitProcess(int status) override { std::exit(status); }

    void writeHeld(bool (*keep)(const std::string&))
    {
        for (const Held& h : held)
            if (keep(h.text)) writeLine(h.stamp + " " + h.text);
        held.clear();
    }

private:
    struct Held {
        std::string stamp, text;
    };
    StatusReport report;
    std::vector<Held> held;
};

WaitOutcome BatchBackend::waitUntil(int64_t deadlineMs, WaitPurpose purpose, int serialFd)
{
    WaitOutcome outcome;
    if (purpose != WaitPurpose::Delay) {
        // A question for the operator: nobody is there, so it is abandoned.
        const uint8_t esc = key::esc;
        keyboardFeed(&esc, 1);
        outcome.keys = true;
        return outcome;
    }
    for (;;) {
        if (terminatePending) {
            outcome.terminateSignal = terminatePending;
            return outcome;
        }
        const int64_t timeout = std::max<int64_t>(0, deadlineMs - monotonicMs());
        pollfd fds[2] = {{selfPipe[0], POLLIN, 0}, {serialFd, POLLIN, 0}};
        const int count = poll(fds, serialFd >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(timeout, 60000)));
        if (count < 0 && errno != EINTR) return outcome;
        if (count > 0 && fds[0].revents) {
            char drained[64];
            while (read(selfPipe[0], drained, sizeof drained) > 0) {
            }
        }
        if (count > 0 && serialFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) outcome.serial = true;
        if (terminatePending) outcome.terminateSignal = terminatePending;
        if (outcome.serial || outcome.terminateSignal || monotonicMs() >= deadlineMs) return outcome;
    }
}

BatchBackend* instance = nullptr;

}  // namespace

Backend* createBatchBackend(StatusReport report)
{
    if (instance) return instance;
    if (pipe(selfPipe) != 0) {
        std::fprintf(stderr, "quillbeam: %s\n", std::strerror(errno));
        return nullptr;
    }
    for (int fd : selfPipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    for (int signo : {SIGTERM, SIGHUP, SIGINT}) installHandler(signo, onTerminateSignal, 0);
    for (int signo : crashSignals) installHandler(signo, onCrashSignal, SA_RESETHAND);
    std::signal(SIGPIPE, SIG_IGN);  // a reader of the outcome lines that went away is no reason to stop a call
    instance = new BatchBackend(report);
    return instance;
}

void reportHeldStatus(bool (*keep)(const std::string& text))
{
    if (instance) instance->writeHeld(keep);
}

void reportError(const std::string& text) { writeLine(timeStamp() + " " + text); }
