#include "platform/headless.h"

#include <poll.h>

#include <algorithm>
#include <vector>

#include "platform/civil_date.h"
#include "platform/keyboard.h"
#include "platform/real_backend.h"

namespace {

// An actor that keeps acting at the same instant (a peer that never stops
// talking) is let act this often before time moves on.
constexpr int maxActsAtOneInstant = 1000;

// Marks the watches that are ready now, without waiting.
bool markReadyWatches(std::span<DescriptorWatch> watches)
{
    if (watches.empty()) return false;
    std::vector<pollfd> fds;
    for (const DescriptorWatch& watch : watches) fds.push_back({watch.fd, pollEventsOf(watch), 0});
    if (::poll(fds.data(), fds.size(), 0) <= 0) return false;
    return markWatches(watches, fds.data());
}

}  // namespace

HeadlessBackend::HeadlessBackend() { setWallClock(2026, 12, 16, 9, 30, 0); }

void HeadlessBackend::setWallClock(int year, int month, int day, int hour, int minute, int second)
{
    const int64_t wall =
        daysFromCivil(year, month, day) * 86400000 + (hour * 3600 + minute * 60 + second) * int64_t{1000};
    wallStartMs = wall - nowMs;
}

void HeadlessBackend::typeAfter(int64_t delayMs, const std::string& bytes)
{
    Scripted s{nowMs + delayMs, bytes, false};
    auto at =
        std::upper_bound(script.begin(), script.end(), s.atMs, [](int64_t t, const Scripted& e) { return t < e.atMs; });
    script.insert(at, s);
}

void HeadlessBackend::strikeBreakAfter(int64_t delayMs)
{
    Scripted s{nowMs + delayMs, "", true};
    auto at =
        std::upper_bound(script.begin(), script.end(), s.atMs, [](int64_t t, const Scripted& e) { return t < e.atMs; });
    script.insert(at, s);
}

void HeadlessBackend::beep(int) { ++beeps; }

int HeadlessBackend::addActor(VirtualActor actor)
{
    actors[++lastActorId] = std::move(actor);
    return lastActorId;
}

int64_t HeadlessBackend::nextActorEventMs()
{
    int64_t next = -1;
    for (auto& [id, actor] : actors) {
        const int64_t at = actor.nextEventMs();
        if (at >= 0 && (next < 0 || at < next)) next = at;
    }
    return next;
}

void HeadlessBackend::runDueActors()
{
    for (int round = 0; round < maxActsAtOneInstant; ++round) {
        bool acted = false;
        for (auto& [id, actor] : actors) {
            const int64_t at = actor.nextEventMs();
            if (at < 0 || at > nowMs) continue;
            actor.act(nowMs);
            acted = true;
        }
        if (!acted) return;
    }
}

WaitOutcome HeadlessBackend::waitUntil(int64_t deadlineMs, WaitPurpose purpose, int, std::span<DescriptorWatch> watches)
{
    WaitOutcome outcome;
    // A descriptor that is ready already lets no time pass.
    if (markReadyWatches(watches)) {
        outcome.descriptors = true;
        return outcome;
    }
    int64_t wake = deadlineMs;
    if (!script.empty()) wake = std::min(wake, script.front().atMs);
    const int64_t serialAt = serial.nextEventMs ? serial.nextEventMs() : -1;
    if (serialAt >= 0) wake = std::min(wake, serialAt);
    const int64_t actorAt = nextActorEventMs();
    if (actorAt >= 0) wake = std::min(wake, actorAt);
    wake = std::max(wake, nowMs);

    const bool waitingForKey = purpose != WaitPurpose::Delay;
    if (waitingForKey && script.empty() && serialAt < 0 && actorAt < 0) {
        idleMs += wake - nowMs;
        if (idleMs > idleLimitMs) {
            if (onKeysExhausted) onKeysExhausted();
            throw KeysExhausted{};
        }
    }
    nowMs = wake;
    runDueActors();
    if (onWait) onWait(nowMs);

    while (!script.empty() && script.front().atMs <= nowMs) {
        const Scripted s = script.front();
        script.pop_front();
        if (s.breakKey) {
            outcome.breakKey = true;
            break;  // later keys arrive after the break is handled
        }
        keyboardFeed(reinterpret_cast<const uint8_t*>(s.bytes.data()), static_cast<int>(s.bytes.size()));
        outcome.keys = true;
        idleMs = 0;
    }
    if (serial.readyAt && serial.readyAt(nowMs)) outcome.serial = true;
    outcome.descriptors = markReadyWatches(watches);
    return outcome;
}
