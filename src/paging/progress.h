// What a delivery reports as it goes: typed events, not texts. The
// full-screen program shows each on the status line (StatusLineProgress);
// `quillbeam send` writes them to standard error. statusTextOf gives the
// text both show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class ProgressKind {
    preparingModem,   // the modem is being switched on, reset and initialised
    modemSilent,      // it did not answer its initialisation
    calling,          // the host's number is being dialled, or a carrier (name) connected to
    modemResult,      // the modem's result code for the dial (code)
    lineBusy,         // BUSY: the number is dialled again after the pause
    retriesExceeded,  // BUSY as often as the settings allow
    callFailed,  // the dial did not connect (code; -1 for no answer), or the carrier's session did not begin (text)
    noLogonResponse,     // no "ID=", or no go-ahead to the logon
    loggingOn,           // the logon is sent
    loggedOn,            // the host accepted it
    logonRefused,        // the host answered the logon with BEL
    loggingOnAgain,      // the logon sent once more after the refusal
    hostText,            // the host's text line before its reply (text; may be empty)
    sending,             // a page to the recipient (name) goes out
    sent,                // the host took it (name)
    refused,             // the host refused the pager number (name; text: the carrier's reason, if it gives one)
    resending,           // the host did not take the block: it goes again
    transmissionFailed,  // too many failures: the message is given up
    noMemory,            // no memory for a block: the message is given up
    hostEnded,           // the host ended the call (text: its last words)
    dialFailed,          // the pager (name) could not be dialled
    pulseLine,           // Tone and Numeric pagers need a tone line
    hangingUp,           // the modem hangs up, or the connection to a carrier (name) ends
};

struct Progress {
    ProgressKind kind;
    std::string_view name = {};  // the recipient's, for the events of one page
    std::string_view text = {};  // the host's words
    int code = 0;                // the modem's result code
    // The carriers.conf carrier of a page sent, named on its status line;
    // empty for the modem, whose texts stay as they were.
    std::string_view carrier = {};
};

class ProgressSink {
public:
    virtual void report(const Progress& progress) = 0;

protected:
    ProgressSink() = default;
    ProgressSink(const ProgressSink&) = default;
    ProgressSink& operator=(const ProgressSink&) = default;
    ~ProgressSink() = default;
};

// The status line's text for the event, cut at its 79 characters: empty for
// an event that blanks the line, none for a modem result without a text,
// which leaves the line as it is.
std::optional<std::string> statusTextOf(const Progress& progress);

// The text of an event that ends a page or a session: the reason its
// outcome gives.
std::string reasonOf(const Progress& progress);

// Whether the modem result code's text says the call is going its way
// (CONNECT, RING) rather than why it failed.
bool modemResultIsProgress(int code);

// Progress as the full-screen program shows it: every text on the status
// line, a beep for a pager that could not be dialled, and a key awaited
// after the notice that Tone and Numeric pagers need a tone line.
class StatusLineProgress final : public ProgressSink {
public:
    void report(const Progress& progress) override;
};
