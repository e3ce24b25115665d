// What the two backends on the real machine (the terminal and the batch one)
// share: the system clocks, and the signals, whose handlers only set a flag
// and write a byte to a self-pipe that wakes the wait's poll.
#pragma once

#include <poll.h>

#include <csignal>
#include <cstdint>

#include "platform/backend.h"

// A backend on the system's clocks.
class RealBackend : public Backend {
public:
    int64_t monotonicMs() override;
    int64_t localWallMs() override;
};

// The signals that end the program by a crash.
inline constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Signals from outside that end the program the orderly way: the devices put
// back (and the terminal restored, where there is one).
inline constexpr int terminateSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

// Makes the self-pipe, non-blocking and closed on exec; false (errno set) when
// it cannot be made.
bool makeSelfPipe();
// The handler of the signals the wait reports: SIGWINCH marks a resize, any
// other signal asks the program to end.
void onEventSignal(int signo);
void installHandler(int signo, void (*handler)(int), int flags, struct sigaction* previous = nullptr);

// The signal that asked the program to end, 0 while none came.
int pendingTerminateSignal();
// Forgets the signal that asked the program to end (a server that ends in
// its own order took note of it).
void clearTerminateSignal();
// True, once, when the terminal changed size since the last call.
bool takeResize();

// What one poll found ready.
struct PollResult {
    bool failed = false;       // poll failed other than by a signal
    bool input = false;        // the input descriptor has bytes
    bool inputClosed = false;  // the input descriptor hung up or is gone
    bool serial = false;       // the serial descriptor has bytes or hung up
    bool descriptors = false;  // a watched descriptor is ready (marked in its watch)
};

// Polls the self-pipe, the input and serial descriptors where they are not
// -1, and the watched descriptors, for at most timeoutMs (a minute at the
// most), and empties the self-pipe. A signal that interrupts the poll reports
// nothing ready.
PollResult pollEvents(int64_t timeoutMs, int inputFd, int serialFd, std::span<DescriptorWatch> watches = {});

// Marks each watch by the events poll returned for it; true when any is ready.
bool markWatches(std::span<DescriptorWatch> watches, const pollfd* polled);
// The events to poll a watch for.
short pollEventsOf(const DescriptorWatch& watch);
