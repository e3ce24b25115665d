// Turns the bytes a terminal sends for key strokes into key bytes: an
// ordinary key is its character, a function or cursor key is 0 followed by
// its scan code. Knows the escape sequences of xterm, tmux, screen, rxvt and
// the Linux console, and UTF-8 input for the CP437 characters. Control strings
// (ESC "]" ... BEL or ESC "\", ESC "P" ... ESC "\") and the bracketed-paste
// markers are no keys and are dropped whole, up to maxControlStringLength.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The most bytes a control string may hold between its start and its end.
// The program asks the terminal for nothing, and what a terminal reports
// (a colour, a setting) is far shorter. A string that has not ended by then
// (Alt-] or Alt-P typed, a report cut off) is over: its bytes so far are
// dropped and the ones after them are keys, so the typing is not swallowed.
constexpr int maxControlStringLength = 256;

struct DecodedKeys {
    std::string keys;  // key bytes, as the keyboard queue holds them
    int breaks = 0;    // Ctrl-Break strokes (Ctrl-\ on the terminal)
};

class KeyDecoder {
public:
    // Decodes one byte from the terminal. Returns true when it was Ctrl-Break.
    bool feed(uint8_t byte, DecodedKeys& out);
    void feed(std::string_view bytes, DecodedKeys& out);

    // A lone Esc is waiting: it is the Esc key only if nothing follows within
    // the escape delay. Inside a control string it may be the start of the
    // string's end; if nothing follows, the string was cut off and the Esc
    // is a key.
    bool escapePending() const { return state == State::Escape || state == State::StringEscape; }
    // The escape delay has passed with nothing after the lone Esc.
    void escapeDelayPassed(DecodedKeys& out);

private:
    // OscString and DcsString: inside a control string, whose bytes are
    // dropped; StringEscape: an Esc inside one.
    enum class State { Ground, Escape, Csi, Ss3, LinuxFunction, Utf8, OscString, DcsString, StringEscape };

    void ground(uint8_t byte, DecodedKeys& out, bool& breakKey);
    void finishCsi(uint8_t final, DecodedKeys& out);
    void finishSs3(uint8_t final, DecodedKeys& out);
    void finishUtf8(DecodedKeys& out);
    void controlString(uint8_t byte, DecodedKeys& out, bool& breakKey);
    void afterEscape(uint8_t byte, DecodedKeys& out, bool& breakKey);
    void inSequence(uint8_t byte, DecodedKeys& out, bool& breakKey);
    void inUtf8(uint8_t byte, DecodedKeys& out, bool& breakKey);

    State state = State::Ground;
    int controlStringLength = 0;  // bytes dropped of the control string
    std::string params;           // parameter and intermediate bytes of a CSI or SS3 sequence
    char32_t codePoint = 0;
    int utf8Left = 0;
    char32_t utf8Min = 0;
};
