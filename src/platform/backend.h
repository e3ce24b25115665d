// What the platform needs from the machine it runs on: a clock, a way to block
// until something happens, somewhere to show the text page and a speaker. The
// terminal backend is the real one; the batch backend runs `quillbeam send`
// without a terminal; the headless backend runs on virtual time with a
// scripted keyboard and serial peer for the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/video.h"

// What one wait reported; the wait primitive runs the hooks (wait.h) for it.
struct WaitOutcome {
    bool keys = false;         // bytes were added to the keyboard queue
    bool serial = false;       // bytes are ready on the serial line
    bool breakKey = false;     // Ctrl-Break was struck
    int terminateSignal = 0;   // a signal from outside that ends the program
    bool resized = false;      // the terminal changed size: present everything again
    bool descriptors = false;  // a watched descriptor is ready (see its DescriptorWatch)
};

// A descriptor a wait watches besides the keyboard and the serial line (a
// socket): what the caller waits for, and what the wait found.
struct DescriptorWatch {
    int fd = -1;
    bool forRead = false;
    bool forWrite = false;
    // Set by the wait: bytes or the end of the stream wait to be read, or
    // there is room to write; both when the descriptor failed or hung up, so
    // that the next read or write tells why.
    bool readable = false;
    bool writable = false;
};

// What a wait is for, so the headless backend can tell a program that waits
// for a key nobody will type from one that waits for the clock.
enum class WaitPurpose { Delay, Key, KeyPoll };

class Backend {
public:
    virtual ~Backend() = default;
    virtual int64_t monotonicMs() = 0;
    // Local wall-clock time in milliseconds since 1970-01-01 00:00 local time.
    virtual int64_t localWallMs() = 0;
    // Blocks until deadlineMs (monotonic) or an event. Key bytes go to
    // keyboardFeed(); serial readiness is reported, the caller reads; each
    // watched descriptor gets its readiness marked.
    virtual WaitOutcome waitUntil(int64_t deadlineMs, WaitPurpose purpose, int serialFd,
                                  std::span<DescriptorWatch> watches) = 0;
    virtual void present(const VideoState& state, bool full) = 0;
    virtual void beep(int lengthMs) = 0;
    // A text put on the status line; a backend without a screen reports it.
    virtual void statusShown(const char*) {}
    // Ends the process after restoring what the backend changed.
    [[noreturn]] virtual void exitProcess(int status) = 0;
};

void setBackend(Backend* backend);
Backend& backend();
// Tells the backend, when there is one, of a text put on the status line.
void reportStatusText(const char* text);
