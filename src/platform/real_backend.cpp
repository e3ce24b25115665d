#include "platform/real_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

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
    if (signo == SIGWINCH)
        resizePending = 1;
    else
        terminatePending = signo;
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

void clearTerminateSignal() { terminatePending = 0; }

bool takeResize()
{
    if (!resizePending) return false;
    resizePending = 0;
    return true;
}

short pollEventsOf(const DescriptorWatch& watch)
{
    return static_cast<short>((watch.forRead ? POLLIN : 0) | (watch.forWrite ? POLLOUT : 0));
}

bool markWatches(std::span<DescriptorWatch> watches, const pollfd* polled)
{
    bool any = false;
    for (size_t i = 0; i < watches.size(); ++i) {
        const short failed = polled[i].revents & (POLLHUP | POLLERR | POLLNVAL);
        watches[i].readable = watches[i].forRead && ((polled[i].revents & POLLIN) || failed);
        watches[i].writable = watches[i].forWrite && ((polled[i].revents & POLLOUT) || failed);
        any = any || watches[i].readable || watches[i].writable;
    }
    return any;
}

PollResult pollEvents(int64_t timeoutMs, int inputFd, int serialFd, std::span<DescriptorWatch> watches)
{
    PollResult result;
    std::vector<pollfd> fds = {{selfPipe[0], POLLIN, 0}, {inputFd, POLLIN, 0}, {serialFd, POLLIN, 0}};
    for (const DescriptorWatch& watch : watches) fds.push_back({watch.fd, pollEventsOf(watch), 0});
    const int count = poll(fds.data(), fds.size(), static_cast<int>(std::clamp<int64_t>(timeoutMs, 0, 60000)));
    if (count < 0) {
        result.failed = errno != EINTR;
        return result;
    }
    if (fds[0].revents) drainSelfPipe();
    result.input = fds[1].revents & POLLIN;
    result.inputClosed = fds[1].revents & (POLLHUP | POLLERR | POLLNVAL);
    result.serial = fds[2].revents & (POLLIN | POLLHUP | POLLERR);
    result.descriptors = markWatches(watches, fds.data() + 3);
    return result;
}
