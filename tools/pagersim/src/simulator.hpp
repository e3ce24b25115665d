// A Hayes-compatible modem with the paging host at the far end of the line.
// Pure and I/O-free: bytes from the client go in with the current time, the
// bytes the modem sends come out once they are due, with events for the trace
// and the page record. The front end (main.cpp) owns the line and the clock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tap_host.hpp"
#include "text.hpp"

namespace pagersim {

using Micros = std::int64_t;  // monotonic time in microseconds, any origin

// Hayes numeric result codes.
enum class Result {
    Ok = 0,
    Connect = 1,
    Ring = 2,
    NoCarrier = 3,
    Error = 4,
    Connect1200 = 5,
    NoDialtone = 6,
    Busy = 7,
    NoAnswer = 8,
    Connect2400 = 10,
};

const char* resultText(Result r);

// What a dial gets instead of a connection. Busy, NoAnswer and NoCarrier
// concern calls to the host; NoDialtone, Error and Silent every dial.
enum class DialFailure { None, NoAnswer, NoCarrier, NoDialtone, Error, Silent };

struct Options {
    std::string hostNumber = "5551234";
    Result connectResult = Result::Connect;  // Connect, Connect1200 or Connect2400
    int busyDials = 0;                       // the first N dials of the host are BUSY
    DialFailure failure = DialFailure::None;
    Micros replyDelay = 0;  // before dial results and host replies
    // Numeric results (V0) from the start, kept over ATZ, as by a modem or
    // emulator that does not give words back on a reset.
    bool numericResults = false;
    // ATZ keeps the echo (E) and the result form (V) in force, as by an
    // emulator that restores neither: after "ATE0V0" it answers ATZ with a
    // bare "0" CR and echoes nothing.
    bool resetKeepsEchoAndForm = false;
    HostScenario host;
};

struct ModemSettings {
    bool echo = true;
    bool verbose = true;
    bool quiet = false;
    int extendedResults = 4;  // X
    int speakerMode = 1;      // M
    int speakerVolume = 2;    // L
    int dtrMode = 2;          // &D
    int dcdMode = 1;          // &C
    std::array<int, 256> s{};

    ModemSettings();
};

enum class Mode { Command, Dialling, Online };

enum class EventKind { Note, PageAccepted, CallStarted, CallEnded };

struct Event {
    EventKind kind = EventKind::Note;
    std::string text;
    std::optional<Page> page;  // with PageAccepted
};

class Simulator {
public:
    explicit Simulator(Options options);

    // Bytes from the client.
    void receive(std::string_view bytes, Micros now);
    // The client dropped DTR (closed the line, or set the speed to 0).
    void dtrDropped(Micros now);
    // Release whatever has become due.
    void advance(Micros now);
    // When advance() next has something to do.
    std::optional<Micros> nextDue() const;

    std::string takeOutput();
    std::vector<Event> takeEvents();

    Mode mode() const { return mode_; }
    const ModemSettings& settings() const { return settings_; }

private:
    enum class After { Nothing, GoOnline, EndDial, HangUp };
    struct Pending {
        Micros due;
        std::string bytes;
        After after;
    };

    void commandByte(char c, Micros now);
    void executeLine(const std::string& line, Micros now);
    // Runs the commands after "AT"; false when one was invalid.
    bool runCommands(std::string_view cmd, Micros now, bool& resultGiven);
    void dial(std::string_view dialString, Micros now);
    void hostByte(char c, Micros now);
    void hangUp(const std::string& why);

    void schedule(std::string bytes, Micros due, After after = After::Nothing);
    std::string resultBytes(Result r) const;
    std::string infoBytes(std::string_view text) const;
    void note(std::string text);

    Options options_;
    ModemSettings settings_;
    ModemSettings profile_;  // what ATZ restores; &W stores into it
    PagingHost host_;
    Mode mode_ = Mode::Command;
    std::string line_;
    std::string lastLine_;  // for A/
    int hostDials_ = 0;
    std::deque<Pending> pending_;
    std::string output_;
    std::vector<Event> events_;
};

}  // namespace pagersim
