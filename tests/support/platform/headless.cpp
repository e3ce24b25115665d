#include "platform/headless.h"

#include <algorithm>

#include "platform/civil_date.h"
#include "platform/keyboard.h"

HeadlessBackend::HeadlessBackend() { setWallClock(2026, 12, 16, 9, 30, 0); }

void HeadlessBackend::setWallClock(int year, int month, int day, int hour, int minute, int second)
{
    const int64_t wall = daysFromCivil(year, month, day) * 86400000 + (hour * 3600 + minute * 60 + second) * int64_t{1000};
    wallStartMs = wall - nowMs;
}

void HeadlessBackend::typeAfter(int64_t delayMs, const std::string& bytes)
{
    Scripted s{nowMs + delayMs, bytes, false};
    auto at = std::upper_bound(script.begin(), script.end(), s.atMs, [](int64_t t, const Scripted& e) { return t < e.atMs; });
    script.insert(at, s);
}

void HeadlessBackend::strikeBreakAfter(int64_t delayMs)
{
    Scripted s{nowMs + delayMs, "", true};
    auto at = std::upper_bound(script.begin(), script.end(), s.atMs, [](int64_t t, const Scripted& e) { return t < e.atMs; });
    script.insert(at, s);
}

void HeadlessBackend::beep(int) { ++beeps; }

WaitOutcome HeadlessBackend::waitUntil(int64_t deadlineMs, WaitPurpose purpose, int)
{
    WaitOutcome outcome;
    int64_t wake = deadlineMs;
    if (!script.empty()) wake = std::min(wake, script.front().atMs);
    const int64_t serialAt = serial.nextEventMs ? serial.nextEventMs() : -1;
    if (serialAt >= 0) wake = std::min(wake, serialAt);
    wake = std::max(wake, nowMs);

    const bool waitingForKey = purpose != WaitPurpose::Delay;
    if (waitingForKey && script.empty() && serialAt < 0) {
        idleMs += wake - nowMs;
        if (idleMs > idleLimitMs) {
            if (onKeysExhausted) onKeysExhausted();
            throw KeysExhausted{};
        }
    }
    nowMs = wake;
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
    return outcome;
}
