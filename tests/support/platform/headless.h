// A machine for the tests: virtual time that jumps to the next event, a
// keyboard typed from a script, a speaker that counts beeps. A program that
// waits for a key nobody will type gets KeysExhausted, which ends the run.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <string>

#include "platform/backend.h"

struct KeysExhausted : std::exception {
    const char* what() const noexcept override { return "the program waits for a key that the script does not type"; }
};

struct ProgramExit : std::exception {
    int status;
    explicit ProgramExit(int s) : status(s) {}
    const char* what() const noexcept override { return "program exit"; }
};

// A serial peer living in virtual time (the tests' modem). The wait primitive
// asks it when it next has something to say, and tells the program the line
// is ready once that time has come.
struct VirtualSerialEvents {
    std::function<int64_t()> nextEventMs;  // -1: nothing scheduled
    std::function<bool(int64_t now)> readyAt;
};

// Something else living in virtual time (the tests' network peers): the wait
// asks when it next acts, jumps no further, and lets it act once that time
// has come. It talks to the program through real descriptors (a socket pair),
// whose readiness the wait then reads without blocking.
struct VirtualActor {
    std::function<int64_t()> nextEventMs;  // -1: nothing scheduled
    std::function<void(int64_t now)> act;
};

class HeadlessBackend : public Backend {
public:
    HeadlessBackend();

    int64_t monotonicMs() override { return nowMs; }
    int64_t localWallMs() override { return wallStartMs + nowMs; }
    WaitOutcome waitUntil(int64_t deadlineMs, WaitPurpose purpose, int serialFd,
                          std::span<DescriptorWatch> watches) override;
    void present(const VideoState& state, bool) override
    {
        ++presents;
        if (onPresent) onPresent(state);
    }
    void beep(int lengthMs) override;
    [[noreturn]] void exitProcess(int status) override { throw ProgramExit(status); }

    // Keys typed at the current virtual time (key bytes: 0 then the scan
    // code for a function or cursor key).
    void type(const std::string& bytes) { typeAfter(0, bytes); }
    void typeAfter(int64_t delayMs, const std::string& bytes);
    void strikeBreakAfter(int64_t delayMs);
    void setWallClock(int year, int month, int day, int hour, int minute, int second);
    bool keysPending() const { return !script.empty(); }
    // Registers an actor for its lifetime; the id removes it.
    int addActor(VirtualActor actor);
    void removeActor(int id) { actors.erase(id); }

    int64_t nowMs = 0;
    int64_t wallStartMs = 0;
    int64_t idleLimitMs = 3000;  // virtual time a key wait may last with nothing scripted
    int beeps = 0;
    int presents = 0;
    VirtualSerialEvents serial;
    // Sees every page presented: what an operator would have seen.
    std::function<void(const VideoState&)> onPresent;
    // Runs at every wait once virtual time has moved to its end: a test plays
    // what another program does meanwhile.
    std::function<void(int64_t nowMs)> onWait;
    // Runs when the program waits for a key the script lacks, before the run
    // ends and the screens unwind: the program's state at that wait.
    std::function<void()> onKeysExhausted;

private:
    struct Scripted {
        int64_t atMs;
        std::string bytes;
        bool breakKey;
    };
    int64_t nextActorEventMs();
    void runDueActors();

    std::deque<Scripted> script;
    int64_t idleMs = 0;
    std::map<int, VirtualActor> actors;
    int lastActorId = 0;
};
