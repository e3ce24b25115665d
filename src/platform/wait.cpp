#include "platform/wait.h"

#include <algorithm>

#include "platform/clock.h"

InterruptHooks interruptHooks;
BackgroundService* backgroundService = nullptr;
void (*terminateHook)() = nullptr;

namespace {

VideoState presented;
bool presentedValid = false;
int64_t nextTickMs = -1;

void runTickIfDue(int64_t now)
{
    if (now < nextTickMs) return;
    nextTickMs = now + msToNextDosSecond();
    if (interruptHooks.tick) interruptHooks.tick();
}

}  // namespace

void resetWaitPrimitive()
{
    nextTickMs = -1;
    presentedValid = false;
}

void presentScreen()
{
    if (presentedValid && presented == video) return;
    backend().present(video, !presentedValid);
    presented = video;
    presentedValid = true;
}

void waitForEvent(int64_t deadlineMs, WaitPurpose purpose, std::span<DescriptorWatch> watches)
{
    for (DescriptorWatch& watch : watches) watch.readable = watch.writable = false;
    int64_t now = backend().monotonicMs();
    if (nextTickMs < 0) nextTickMs = now + msToNextDosSecond();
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
        backend().waitUntil(std::min(deadlineMs, nextTickMs), purpose, interruptHooks.serialFd, polled);
    if (service) {
        std::copy_n(all.begin(), watches.size(), watches.begin());
        service->serve(std::span<const DescriptorWatch>(all).subspan(watches.size()));
    }
    if (outcome.terminateSignal) {
        if (terminateHook) terminateHook();
        backend().exitProcess(128 + outcome.terminateSignal);
    }
    if (outcome.resized) presentedValid = false;
    if (outcome.serial && interruptHooks.serialReceive) interruptHooks.serialReceive();
    runTickIfDue(backend().monotonicMs());
    if (outcome.breakKey && interruptHooks.breakKey && interruptHooks.breakKey()) throw BreakRestart{};
}

void delayMilliseconds(int64_t ms)
{
    const int64_t deadline = backend().monotonicMs() + ms;
    while (backend().monotonicMs() < deadline) waitForEvent(deadline, WaitPurpose::Delay);
}
