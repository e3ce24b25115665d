// Code page 437, the character set of the text page, and Unicode, the
// character set of the terminal that shows it.
#pragma once

#include <cstdint>
#include <string>

// The glyph of a CP437 code. 00h and 20h are blanks; the other control codes
// show their CP437 pictures (☺, ♥, ...) on the page.
char32_t cp437ToUnicode(uint8_t code);

// The CP437 code that shows a Unicode character, or -1 when there is none.
// Characters 00h to 7Fh are their own codes.
int unicodeToCp437(char32_t ch);

// A Unicode character as UTF-8, the terminal's encoding.
std::string utf8Encode(char32_t ch);
