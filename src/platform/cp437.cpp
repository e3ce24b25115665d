#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Codes 00h to 1Fh, then 7Fh, then 80h to FFh.
constexpr char32_t low[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};

constexpr char32_t house = U'\u2302';

// clang-format off
constexpr char32_t high[128] = {
    // 80h
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 90h
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // A0h
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // B0h
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // C0h
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // D0h
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // E0h
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // F0h
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// Look-alikes that a keyboard may produce for the same CP437 glyph.
// clang-format on
constexpr std::pair<char32_t, uint8_t> aliases[] = {
    {U'\u03B2', 0xE1},  // Greek beta for the sharp s
    {U'\u03BC', 0xE6},  // Greek mu for the micro sign
    {U'\u2126', 0xEA},  // ohm sign
    {U'\u2211', 0xE4},  // n-ary sum
    {U'\u2208', 0xEE},  // element of
    {U'\u00F8', 0xED},  // o with stroke, drawn as phi
};

using Entry = std::pair<char32_t, uint8_t>;

// The pictures of the control codes (00h shares the blank with 20h and never
// wins), the house and the upper half, sorted by Unicode.
constexpr size_t reverseSize = 31 + 1 + 128 + std::size(aliases);

std::array<Entry, reverseSize> buildReverse()
{
    std::array<Entry, reverseSize> table{};
    size_t n = 0;
    for (int i = 1; i < 32; ++i) table[n++] = {low[i], static_cast<uint8_t>(i)};
    table[n++] = {house, 0x7F};
    for (int i = 0; i < 128; ++i) table[n++] = {high[i], static_cast<uint8_t>(0x80 + i)};
    for (const Entry& a : aliases) table[n++] = a;
    std::sort(table.begin(), table.end());
    return table;
}

}  // namespace

char32_t cp437ToUnicode(uint8_t code)
{
    if (code < 0x20) return low[code];
    if (code < 0x7F) return code;
    if (code == 0x7F) return house;
    return high[code - 0x80];
}

int unicodeToCp437(char32_t ch)
{
    if (ch < 0x80) return static_cast<int>(ch);
    static const auto reverse = buildReverse();
    auto it = std::lower_bound(reverse.begin(), reverse.end(), Entry{ch, 0});
    if (it == reverse.end() || it->first != ch) return -1;
    return it->second;
}

std::string utf8Encode(char32_t ch)
{
    std::string bytes;
    if (ch < 0x80) {
        bytes += static_cast<char>(ch);
    } else if (ch < 0x800) {
        bytes += static_cast<char>(0xC0 | (ch >> 6));
        bytes += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        bytes += static_cast<char>(0xE0 | (ch >> 12));
        bytes += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (ch >> 18));
        bytes += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (ch & 0x3F));
    }
    return bytes;
}
