// A backend on the machine's own clocks, for runs against the simulator on a
// pseudo-terminal: a wait sleeps on the serial descriptor; nothing is shown.
#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/real_backend.h"

// The machine's own clocks; a wait sleeps on the serial descriptor.
class RealTimeBackend : public Backend {
public:
    int64_t monotonicMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    int64_t localWallMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    WaitOutcome waitUntil(int64_t deadlineMs, WaitPurpose, int serialFd, std::span<DescriptorWatch> watches) override
    {
        WaitOutcome outcome;
        const int timeout = static_cast<int>(std::max<int64_t>(0, deadlineMs - monotonicMs()));
        std::vector<pollfd> fds{{serialFd, POLLIN, 0}};
        for (const DescriptorWatch& watch : watches) fds.push_back({watch.fd, pollEventsOf(watch), 0});
        if (::poll(fds.data(), fds.size(), timeout) <= 0) return outcome;
        outcome.serial = fds[0].revents != 0;
        outcome.descriptors = markWatches(watches, fds.data() + 1);
        return outcome;
    }
    void present(const VideoState&, bool) override {}
    void beep(int) override {}
    [[noreturn]] void exitProcess(int status) override { throw ProgramExit(status); }
};
