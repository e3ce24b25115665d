#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/batch.h"
#include "platform/device_lock.h"
#include "platform/keyboard.h"
#include "platform/real_backend.h"

namespace {

// The handler is reset on entry, so the signal then does what it always does.
void onCrashSignal(int signo)
{
    releaseDeviceLockFromSignal();
    raise(signo);
}

std::string timeStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void writeLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The status line's text without the blanks around it; clearing is no text.
std::string trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

class BatchBackend : public RealBackend {
public:
    explicit BatchBackend(StatusReport statusReport) : report(statusReport) {}

    WaitOutcome waitUntil(int64_t deadlineMs, WaitPurpose purpose, int serialFd,
                          std::span<DescriptorWatch> watches) override;
    void present(const VideoState&, bool) override {}
    void beep(int) override {}

    void statusShown(const char* text) override { shown(text, true); }

    void shown(const std::string& text, bool trouble)
    {
        const std::string line = trimmed(text);
        if (line.empty()) return;
        if (report == StatusReport::every)
            writeLine(timeStamp() + " " + line);
        else
            held.push_back({timeStamp(), line, trouble});
    }

    [[noreturn]] void exitProcess(int status) override { std::exit(status); }

    bool deferring = false;
    int deferred = 0;

    void writeHeldTroubles()
    {
        for (const Held& h : held)
            if (h.trouble) writeLine(h.stamp + " " + h.text);
        held.clear();
    }

private:
    struct Held {
        std::string stamp, text;
        bool trouble;
    };
    StatusReport report;
    std::vector<Held> held;
};

WaitOutcome BatchBackend::waitUntil(int64_t deadlineMs, WaitPurpose purpose, int serialFd,
                                    std::span<DescriptorWatch> watches)
{
    WaitOutcome outcome;
    if (purpose != WaitPurpose::Delay) {
        // A question for the operator: nobody is there, so it is abandoned.
        const uint8_t esc = key::esc;
        keyboardFeed(&esc, 1);
        outcome.keys = true;
        return outcome;
    }
    for (;;) {
        if (const int signo = pendingTerminateSignal()) {
            if (deferring && !deferred) {
                deferred = signo;
                clearTerminateSignal();
                return outcome;
            }
            outcome.terminateSignal = signo;
            return outcome;
        }
        const PollResult ready = pollEvents(deadlineMs - monotonicMs(), -1, serialFd, watches);
        if (ready.failed) return outcome;
        outcome.serial = ready.serial;
        outcome.descriptors = ready.descriptors;
        if (pendingTerminateSignal()) continue;  // noted, or ending the process, above
        if (outcome.serial || outcome.descriptors || outcome.terminateSignal || monotonicMs() >= deadlineMs)
            return outcome;
    }
}

BatchBackend* instance = nullptr;

}  // namespace

Backend* createBatchBackend(StatusReport report)
{
    if (instance) return instance;
    if (!makeSelfPipe()) {
        std::fprintf(stderr, "quillbeam: %s\n", std::strerror(errno));
        return nullptr;
    }
    for (int signo : terminateSignals) installHandler(signo, onEventSignal, 0);
    for (int signo : crashSignals)
        installHandler(signo, onCrashSignal, static_cast<int>(SA_RESETHAND));  // sa_flags is an int
    std::signal(SIGPIPE, SIG_IGN);  // a reader of the outcome lines that went away is no reason to stop a call
    instance = new BatchBackend(report);
    return instance;
}

void reportStatus(const std::string& text, bool trouble)
{
    if (instance)
        instance->shown(text, trouble);
    else if (const std::string line = trimmed(text); !line.empty())
        writeLine(timeStamp() + " " + line);
}

void reportHeldTroubles()
{
    if (instance) instance->writeHeldTroubles();
}

void reportError(const std::string& text) { writeLine(timeStamp() + " " + text); }

void deferTerminateSignals()
{
    if (instance) instance->deferring = true;
}

int deferredTerminateSignal() { return instance ? instance->deferred : 0; }
