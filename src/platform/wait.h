// The one place where the program blocks. Each wait presents the text page,
// sleeps until its deadline or an event, and then runs the hooks of the
// events that came: the clock's tick, the serial receive handler, Ctrl-Break.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "platform/backend.h"

// Thrown only by the wait primitive, after the break work has run, and caught
// only at the main loop's restart point.
struct BreakRestart : std::exception {
    const char* what() const noexcept override { return "break restart"; }
};

struct InterruptHooks {
    void (*tick)() = nullptr;           // once for every second of the program's clock
    void (*serialReceive)() = nullptr;  // the serial line has bytes to read
    // Ctrl-Break struck: returns true when the break was acted on and the
    // main loop must restart.
    bool (*breakKey)() = nullptr;
    int serialFd = -1;  // descriptor to watch, -1 for none
};

extern InterruptHooks interruptHooks;

// Descriptors served beside whatever the program waits for: the gateway's
// sockets while a delivery waits on the modem, so that other clients are
// read and answered meanwhile. Every wait watches them as well, and serves
// the ready ones after its own; serve must not wait.
class BackgroundService {
public:
    virtual std::vector<DescriptorWatch> watches() = 0;
    virtual void serve(std::span<const DescriptorWatch> ready) = 0;

protected:
    ~BackgroundService() = default;
};

// The service in place, or nullptr.
extern BackgroundService* backgroundService;

// Waits until deadlineMs (monotonic) or until an event was handled; an event
// is also one of the watched descriptors becoming ready, which the wait marks
// in its watch.
void waitForEvent(int64_t deadlineMs, WaitPurpose purpose = WaitPurpose::Delay,
                  std::span<DescriptorWatch> watches = {});

// Runs when a signal that ends the program (SIGTERM, SIGHUP, SIGINT, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM) arrives from outside, before the process ends:
// the program puts its devices back.
extern void (*terminateHook)();

void delayMilliseconds(int64_t ms);

// Forgets the tick schedule and what was presented (a new machine starts).
void resetWaitPrimitive();

// Repaints the terminal from the text page (the wait primitive does it too).
void presentScreen();
