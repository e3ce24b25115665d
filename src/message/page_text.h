// A memo's text from outside the memo screen (a script's -m or standard
// input): its line ends made the memo's line breaks, and a text longer than a
// page cut into numbered pages.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The most a memo's text holds, line breaks included.
constexpr size_t memoTextLimit = 239;

// CR LF, CR and LF all become the memo's line break (LF); line ends at the
// end of the text are dropped.
std::string memoTextFrom(const std::string& raw);

// The index of the first character a page cannot carry (anything but the
// printable ASCII characters and the line break), or -1.
long firstUnsendableCharacter(const std::string& text);

// "byte 0Dh at 12": the character at index (from 0), for a report of one
// that is not taken.
std::string describeByteAt(const std::string& text, size_t index);

// The text as consecutive pages of at most limit characters. A longer text is
// cut at a blank or line break within the last 30 characters of the room, or
// else at the room's end, and every page ends in " (i/n)" within the limit.
std::vector<std::string> splitIntoPages(const std::string& text, size_t limit = memoTextLimit);
