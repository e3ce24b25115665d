#include "platform/key_decoder.h"

#include <vector>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace {

constexpr size_t maxParams = 32;  // longer sequences are swallowed all the same

void extendedKey(uint8_t scanCode, DecodedKeys& out)
{
    out.keys += static_cast<char>(key::extended);
    out.keys += static_cast<char>(scanCode);
}

// The numbers of a parameter string such as "1;5"; an empty field is 0.
// Returns false for private forms ("<", "?", ...) and intermediates.
bool parseNumbers(const std::string& params, std::vector<int>& numbers)
{
    numbers.clear();
    if (params.empty()) return true;
    int value = 0;
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > 9999) value = 9999;
        } else if (c == ';') {
            numbers.push_back(value);
            value = 0;
        } else {
            return false;
        }
    }
    numbers.push_back(value);
    return true;
}

// xterm's modifier parameter is 1 plus a bit set: shift 1, alt 2, ctrl 4.
bool hasCtrl(int modifier) { return modifier > 1 && ((modifier - 1) & 4) != 0; }

// Keys named by a final letter: arrows, Home, End, F1 to F4. ctrl selects
// Ctrl-Left and Ctrl-Right; the other modified forms are the plain keys.
bool letterKey(uint8_t final, bool ctrl, DecodedKeys& out)
{
    switch (final) {
    case 'A': extendedKey(scan::up, out); return true;
    case 'B': extendedKey(scan::down, out); return true;
    case 'C': extendedKey(ctrl ? scan::ctrlRight : scan::right, out); return true;
    case 'D': extendedKey(ctrl ? scan::ctrlLeft : scan::left, out); return true;
    case 'H': extendedKey(scan::home, out); return true;
    case 'F': extendedKey(scan::end, out); return true;
    case 'P': extendedKey(scan::f1, out); return true;
    case 'Q': extendedKey(scan::f2, out); return true;
    case 'R': extendedKey(scan::f3, out); return true;
    case 'S': extendedKey(scan::f4, out); return true;
    default: return false;
    }
}

// ESC [ n ~ (rxvt also ends them with ^, $ or @ for the modified forms).
void tildeKey(int n, DecodedKeys& out)
{
    switch (n) {
    case 1:
    case 7: extendedKey(scan::home, out); break;
    case 2: extendedKey(scan::insert, out); break;
    case 3: extendedKey(scan::del, out); break;
    case 4:
    case 8: extendedKey(scan::end, out); break;
    case 5: extendedKey(scan::pageUp, out); break;
    case 6: extendedKey(scan::pageDown, out); break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: extendedKey(static_cast<uint8_t>(scan::f1 + n - 11), out); break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: extendedKey(static_cast<uint8_t>(scan::f6 + n - 17), out); break;
    default: break;  // F11, F12 and the rest: no such key on this keyboard
    }
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, DecodedKeys& out)
{
    for (char c : bytes) feed(static_cast<uint8_t>(c), out);
}

bool KeyDecoder::feed(uint8_t byte, DecodedKeys& out)
{
    bool breakKey = false;
    switch (state) {
    case State::Ground: ground(byte, out, breakKey); break;
    case State::Escape: afterEscape(byte, out, breakKey); break;
    case State::Csi:
    case State::Ss3: inSequence(byte, out, breakKey); break;
    case State::LinuxFunction:
        state = State::Ground;
        if (byte >= 'A' && byte <= 'E')
            extendedKey(static_cast<uint8_t>(scan::f1 + byte - 'A'), out);
        else if (byte < 0x20 || byte >= 0x7F)
            ground(byte, out, breakKey);
        break;
    case State::OscString:
    case State::DcsString: controlString(byte, out, breakKey); break;
    case State::StringEscape:
        // ESC "\" ends the string; an Esc before anything else means the
        // string was cut off, and it starts a sequence or key of its own.
        state = State::Escape;
        if (byte != '\\') return feed(byte, out);
        state = State::Ground;
        break;
    case State::Utf8: inUtf8(byte, out, breakKey); break;
    }
    if (breakKey) ++out.breaks;
    return breakKey;
}

// The byte after an Esc: a sequence or control string begins, or the Esc was
// a key of its own.
void KeyDecoder::afterEscape(uint8_t byte, DecodedKeys& out, bool& breakKey)
{
    if (byte == '[') {
        state = State::Csi;
        params.clear();
    } else if (byte == 'O') {
        state = State::Ss3;
        params.clear();
    } else if (byte == ']' || byte == 'P') {
        state = byte == ']' ? State::OscString : State::DcsString;
        controlStringLength = 0;
    } else {
        // Esc typed before another key (or Alt with it): both keys.
        out.keys += static_cast<char>(key::esc);
        state = State::Ground;
        ground(byte, out, breakKey);
    }
}

// A byte inside ESC [ or ESC O: a parameter, the final byte, or the end of a
// sequence that was cut off.
void KeyDecoder::inSequence(uint8_t byte, DecodedKeys& out, bool& breakKey)
{
    if (state == State::Csi && params.empty() && byte == '[') {
        state = State::LinuxFunction;
    } else if (state == State::Csi && params.empty() && byte == 'O') {
        state = State::Ss3;  // ESC [ O c and ESC [ O d: some terminals' Ctrl-arrows
    } else if (byte >= 0x20 && byte <= 0x3F && byte != '$') {
        if (params.size() < maxParams) params += static_cast<char>(byte);
    } else if ((byte >= 0x40 && byte <= 0x7E) || byte == '$') {
        const bool csi = state == State::Csi;
        state = State::Ground;
        if (csi)
            finishCsi(byte, out);
        else
            finishSs3(byte, out);
    } else {
        // A control or non-ASCII byte cannot be inside a sequence: the
        // sequence was cut off, and the byte is a key of its own.
        state = State::Ground;
        ground(byte, out, breakKey);
    }
}

// A continuation byte of a UTF-8 character, or a byte that breaks it off.
void KeyDecoder::inUtf8(uint8_t byte, DecodedKeys& out, bool& breakKey)
{
    if ((byte & 0xC0) == 0x80) {
        codePoint = (codePoint << 6) | (byte & 0x3F);
        if (--utf8Left == 0) {
            state = State::Ground;
            finishUtf8(out);
        }
    } else {
        state = State::Ground;  // a broken character is dropped
        ground(byte, out, breakKey);
    }
}

void KeyDecoder::controlString(uint8_t byte, DecodedKeys& out, bool& breakKey)
{
    switch (byte) {
    case 0x1B: state = State::StringEscape; return;
    case 0x07:  // BEL ends a window-title string (xterm's other terminator)
        if (state == State::OscString) {
            state = State::Ground;
            return;
        }
        break;
    case 0x18:
    case 0x1A: state = State::Ground; return;  // CAN and SUB cancel a string
    case 0x1C:                                 // no string holds Ctrl-Break: it is the key, and the string is over
        state = State::Ground;
        breakKey = true;
        return;
    default: break;
    }
    if (controlStringLength < maxControlStringLength) {
        ++controlStringLength;
        return;
    }
    // Too long for a string a terminal sends: it is over, and this byte and
    // the ones after it are keys.
    state = State::Ground;
    ground(byte, out, breakKey);
}

void KeyDecoder::escapeDelayPassed(DecodedKeys& out)
{
    if (!escapePending()) return;
    state = State::Ground;
    out.keys += static_cast<char>(key::esc);
}

void KeyDecoder::ground(uint8_t byte, DecodedKeys& out, bool& breakKey)
{
    switch (byte) {
    case 0x1B: state = State::Escape; return;
    case '\r':
    case '\n': out.keys += static_cast<char>(key::enter); return;
    case 0x08:
    case 0x7F: out.keys += static_cast<char>(key::backspace); return;
    case 0x03: return;                   // Ctrl-C is not a key to this program
    case 0x1C: breakKey = true; return;  // Ctrl-\ stands for Ctrl-Break
    case 0x00: return;                   // Ctrl-Space: a 0 would read as the start of an extended key
    default: break;
    }
    if (byte < 0x80) {
        out.keys += static_cast<char>(byte);
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        state = State::Utf8;
        utf8Left = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        utf8Min = byte >= 0xF0 ? 0x10000 : byte >= 0xE0 ? 0x800 : 0x80;
        codePoint = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
    }
    // Other bytes of 80h and above are not UTF-8 starts: dropped.
}

void KeyDecoder::finishUtf8(DecodedKeys& out)
{
    if (codePoint < utf8Min || codePoint > 0x10FFFF) return;  // overlong or out of range
    const int code = unicodeToCp437(codePoint);
    // A picture of a control code (☺ for 01h, ...) typed on the terminal must
    // not become that control key.
    if (code < 0x80) return;
    out.keys += static_cast<char>(code);
}

void KeyDecoder::finishCsi(uint8_t final, DecodedKeys& out)
{
    std::vector<int> numbers;
    if (!parseNumbers(params, numbers)) return;  // private or unknown form: swallowed
    if (final == '~' || final == '^' || final == '$' || final == '@') {
        if (!numbers.empty()) tildeKey(numbers[0], out);
        return;
    }
    // ESC [ 1 ; m X (xterm) or ESC [ m X (older terminals) with a modifier m.
    int modifier = 1;
    if (numbers.size() == 2 && numbers[0] <= 1)
        modifier = numbers[1];
    else if (numbers.size() == 1)
        modifier = numbers[0];
    else if (numbers.size() > 2)
        return;
    if (final >= 'a' && final <= 'd') {
        letterKey(static_cast<uint8_t>(final - 'a' + 'A'), false, out);  // rxvt's Shift-arrows
        return;
    }
    letterKey(final, hasCtrl(modifier), out);
}

void KeyDecoder::finishSs3(uint8_t final, DecodedKeys& out)
{
    std::vector<int> numbers;
    if (!parseNumbers(params, numbers)) return;
    const int modifier = numbers.empty() ? 1 : numbers.back();
    switch (final) {
    case 'a': extendedKey(scan::up, out); return;  // rxvt's Ctrl-arrows
    case 'b': extendedKey(scan::down, out); return;
    case 'c': extendedKey(scan::ctrlRight, out); return;
    case 'd': extendedKey(scan::ctrlLeft, out); return;
    case 'M': out.keys += static_cast<char>(key::enter); return;  // keypad Enter
    case 'X': out.keys += '='; return;
    default: break;
    }
    // The keypad in application mode: ESC O j to ESC O y.
    static constexpr char keypad[] = "*+,-./0123456789";
    if (final >= 'j' && final <= 'y') {
        out.keys += keypad[final - 'j'];
        return;
    }
    letterKey(final, hasCtrl(modifier), out);
}
