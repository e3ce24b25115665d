// Reads the terminal's control strings from terminfo and writes the frames
// that the frame writer builds from them. The only file that includes
// terminfo: its capability macros (lines, columns, bell ...) would alias
// names elsewhere.
#include "platform/terminal_presenter.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/cp437.h"
#include "platform/frame_writer.h"

namespace {

// The presenter's state: what the terminal can do and what it shows.
struct PresenterState {
    bool started = false;
    TerminalCapabilities caps;
    TerminalState terminal;
    std::string leaveBytes;              // for a signal handler: see presenterLeaveSequence
    bool enlargeShown = false;           // the request to enlarge the terminal is on it
    std::string* tputsTarget = nullptr;  // where tputs's callback puts a control string's bytes
};

PresenterState presenter;

int appendToTarget(int byte)
{
    presenter.tputsTarget->push_back(static_cast<char>(byte));
    return byte;
}

// A control string as the terminal takes it, its padding applied.
std::string padded(const char* controlString)
{
    std::string bytes;
    if (controlString == nullptr) return bytes;
    presenter.tputsTarget = &bytes;
    tputs(controlString, 1, appendToTarget);
    presenter.tputsTarget = nullptr;
    return bytes;
}

// A string capability, or null when the terminal lacks it.
const char* capability(const char* name)
{
    const char* value = tigetstr(name);
    // (char*)-1 is tigetstr's own answer for "not a string capability".
    return value == reinterpret_cast<const char*>(-1) ? nullptr : value;  // NOLINT(performance-no-int-to-ptr)
}

std::string stringCapability(const char* name) { return padded(capability(name)); }

bool flagCapability(const char* name) { return tigetflag(name) > 0; }

// setf and setb number the colours as the attribute byte does (blue 1, red 4), setaf and
// setab as ANSI does (red 1, blue 4).
int pcColourNumber(int ansi) { return (ansi & ~5) | ((ansi & 1) << 2) | ((ansi & 4) >> 2); }

void readColours()
{
    TerminalCapabilities& caps = presenter.caps;
    const int colours = std::min(tigetnum("colors"), 256);
    const char* setaf = capability("setaf");
    const char* setab = capability("setab");
    const char* setf = capability("setf");
    const char* setb = capability("setb");
    const bool ansi = setaf != nullptr && setab != nullptr;
    const bool hasColours = colours > 0 && (ansi || (setf != nullptr && setb != nullptr));
    caps.colourMode = chooseColourMode(hasColours, colours, tigetnum("pairs"));
    caps.foreground.clear();
    caps.background.clear();
    if (caps.colourMode == ColourMode::Mono) return;
    for (int colour = 0; colour < colours; ++colour) {
        const int number = ansi ? colour : pcColourNumber(colour);
        caps.foreground.push_back(padded(tiparm(ansi ? setaf : setf, number)));
        caps.background.push_back(padded(tiparm(ansi ? setab : setb, number)));
    }
}

void readGlyphs()
{
    for (int code = 0; code < 256; ++code) {
        const char32_t ch = cp437ToUnicode(static_cast<uint8_t>(code));
        // A glyph this locale does not draw in one column would shift the row.
        presenter.caps.glyph[static_cast<size_t>(code)] = wcwidth(static_cast<wchar_t>(ch)) == 1 ? utf8Encode(ch) : "?";
    }
}

void readSize()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        presenter.terminal.rows = size.ws_row;
        presenter.terminal.cols = size.ws_col;
    } else if (tigetnum("lines") > 0 && tigetnum("cols") > 0) {
        presenter.terminal.rows = tigetnum("lines");
        presenter.terminal.cols = tigetnum("cols");
    }
}

bool pageFits() { return presenter.terminal.rows >= screenRows && presenter.terminal.cols >= screenCols; }

// Writes the bytes whole. When the terminal takes only part of them, the
// record no longer says what it shows: the next frame draws it whole.
void writeToTerminal(const std::string& bytes)
{
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            presenter.terminal.screenKnown = false;
            presenter.terminal.rendition.reset();
            presenter.terminal.cursorRow.reset();
            presenter.terminal.cursorShown.reset();
            return;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

bool presenterStart()
{
    TerminalCapabilities& caps = presenter.caps;
    // The page's characters go to the terminal as UTF-8 whatever the locale says.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != 0) return false;
    const char* cup = capability("cup");
    if (cup == nullptr) return false;  // a terminal that cannot place its cursor cannot show a page
    caps.moveTo = [cup](int row, int col) { return padded(tiparm(cup, row, col)); };
    caps.clearScreen = stringCapability("clear");
    caps.plain = stringCapability("sgr0");
    caps.bold = stringCapability("bold");
    caps.blink = stringCapability("blink");
    caps.reverse = stringCapability("rev");
    caps.hideCursor = stringCapability("civis");
    caps.showCursor = stringCapability("cnorm");
    caps.clearTakesBackground = flagCapability("bce");
    caps.movesInAttributes = flagCapability("msgr");
    caps.lastCellScrolls = flagCapability("am") && !flagCapability("xenl");
    readColours();
    readGlyphs();
    presenter.terminal = TerminalState{};
    readSize();
    presenter.leaveBytes = stringCapability("rmcup") + (caps.plain.empty() ? "\033[0m" : caps.plain) +
                           (caps.showCursor.empty() ? "\033[?25h" : caps.showCursor);

    // The alternate screen; cursor keys in their normal mode, characters
    // written over the screen's rather than inserted.
    writeToTerminal(stringCapability("smcup") + stringCapability("rmkx") + stringCapability("rmir"));
    if (!pageFits()) {
        // Ask the terminal to grow (xterm's window operation); a terminal that
        // does it sends SIGWINCH, one that does not ignores the request.
        writeToTerminal("\033[8;25;80t");
    }
    presenter.enlargeShown = false;
    presenter.started = true;
    return true;
}

void presenterShow(const VideoState& state, bool full)
{
    if (!presenter.started) return;
    if (full) presenter.terminal.screenKnown = false;
    if (!pageFits()) {
        if (!presenter.enlargeShown) writeToTerminal(enlargeRequestBytes(presenter.terminal, presenter.caps));
        presenter.enlargeShown = true;
        return;
    }
    presenter.enlargeShown = false;
    writeToTerminal(frameBytes(state, presenter.terminal, presenter.caps));
}

void presenterResized()
{
    if (!presenter.started) return;
    readSize();
    presenter.terminal.screenKnown = false;
    presenter.enlargeShown = false;
}

void presenterBeep()
{
    if (!presenter.started) return;
    const std::string sound = stringCapability("bel");
    writeToTerminal(sound.empty() ? stringCapability("flash") : sound);
}

void presenterStop()
{
    if (!presenter.started) return;
    writeToTerminal(presenter.caps.plain + presenter.caps.showCursor +
                    presenter.caps.moveTo(presenter.terminal.rows - 1, 0) + stringCapability("rmcup"));
    presenter.started = false;
}

size_t presenterLeaveSequence(char* buffer, size_t size)
{
    if (size == 0) return 0;
    const size_t length = presenter.started ? std::min(presenter.leaveBytes.size(), size - 1) : 0;
    std::memcpy(buffer, presenter.leaveBytes.data(), length);
    buffer[length] = '\0';
    return length;
}
