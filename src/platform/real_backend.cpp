#include "platform/real_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {

int selfPipe[2] = {-1, -1};
volatile sig_atomic_t resizePending = 0;
volatile sig_atomic_t terminatePending = 0;

void drainSelfPipe()
{
    char buffer[64];
    while (read(selfPipe[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

int64_t RealBackend::monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

int64_t RealBackend::localWallMs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return (int64_t{ts.tv_sec} + local.tm_gmtoff) * 1000 + ts.tv_nsec / 1000000;
}

bool makeSelfPipe()
{
    if (pipe(selfPipe) != 0) return false;
    for (int fd : selfPipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return true;
}

void onEventSignal(int signo)
{
    const int savedErrno = errno;
    if (signo == SIGWINCH) resizePending = 1;
    else terminatePending = signo;
    const char byte = 0;
    [[maybe_unused]] ssize_t n = write(selfPipe[1], &byte, 1);  // a full pipe already wakes the wait
    errno = savedErrno;
}

void installHandler(int signo, void (*handler)(int), int flags, struct sigaction* previous)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(signo, &action, previous);
}

int pendingTerminateSignal() { return terminatePending; }

bool takeResize()
{
    if (!resizePending) return false;
    resizePending = 0;
    return true;
}

PollResult pollEvents(int64_t timeoutMs, int inputFd, int serialFd)
{
    PollResult result;
    pollfd fds[3] = {{selfPipe[0], POLLIN, 0}, {inputFd, POLLIN, 0}, {serialFd, POLLIN, 0}};
    const int count = poll(fds, 3, static_cast<int>(std::clamp<int64_t>(timeoutMs, 0, 60000)));
    if (count < 0) {
        result.failed = errno != EINTR;
        return result;
    }
    if (fds[0].revents) drainSelfPipe();
    result.input = fds[1].revents & POLLIN;
    result.inputClosed = fds[1].revents & (POLLHUP | POLLERR | POLLNVAL);
    result.serial = fds[2].revents & (POLLIN | POLLHUP | POLLERR);
    return result;
}
