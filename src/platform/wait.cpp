#include "platform/wait.h"

#include <algorithm>

#include "platform/clock.h"

InterruptHooks interruptHooks;
BackgroundService* backgroundService = nullptr;
void (*terminateHook)() = nullptr;

namespace {

// The wait primitive's own state.
struct WaitState {
    VideoState presented;         // the page as the backend was last given it
    bool presentedValid = false;  // false: the next present is a full one
    int64_t nextTickMs = -1;      // when the clock's next second comes; -1: not known yet
};

WaitState waitState;

void runTickIfDue(int64_t now)
{
    if (now < waitState.nextTickMs) return;
    waitState.nextTickMs = now + msToNextDosSecond();
    if (interruptHooks.tick) interruptHooks.tick();
}

}  // namespace

void resetWaitPrimitive() { waitState = WaitState{}; }

void presentScreen()
{
    if (waitState.presentedValid && waitState.presented == video) return;
    backend().present(video, !waitState.presentedValid);
    waitState.presented = video;
    waitState.presentedValid = true;
}

void waitForEvent(int64_t deadlineMs, WaitPurpose purpose, std::span<DescriptorWatch> watches)
{
    for (DescriptorWatch& watch : watches) watch.readable = watch.writable = false;
    int64_t now = backend().monotonicMs();
    if (waitState.nextTickMs < 0) waitState.nextTickMs = now + msToNextDosSecond();
    presentScreen();
    BackgroundService* const service = backgroundService;
    std::vector<DescriptorWatch> all;
    if (service) {
        all.assign(watches.begin(), watches.end());
        const std::vector<DescriptorWatch> more = service->watches();
        all.insert(all.end(), more.begin(), more.end());
    }
    const std::span<DescriptorWatch> polled = service ? std::span<DescriptorWatch>(all) : watches;
    const WaitOutcome outcome =
        backend().waitUntil(std::min(deadlineMs, waitState.nextTickMs), purpose, interruptHooks.serialFd, polled);
    if (service) {
        std::copy_n(all.begin(), watches.size(), watches.begin());
        service->serve(std::span<const DescriptorWatch>(all).subspan(watches.size()));
    }
    if (outcome.terminateSignal) {
        if (terminateHook) terminateHook();
        backend().exitProcess(128 + outcome.terminateSignal);
    }
    if (outcome.resized) waitState.presentedValid = false;
    if (outcome.serial && interruptHooks.serialReceive) interruptHooks.serialReceive();
    runTickIfDue(backend().monotonicMs());
    if (outcome.breakKey && interruptHooks.breakKey && interruptHooks.breakKey()) throw BreakRestart{};
}

void delayMilliseconds(int64_t ms)
{
    const int64_t deadline = backend().monotonicMs() + ms;
    while (backend().monotonicMs() < deadline) waitForEvent(deadline, WaitPurpose::Delay);
}
