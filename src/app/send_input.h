// The message of `quillbeam send`: the text of -m or of standard input, read
// within a bound, checked as a page takes it, and cut into pages; a run has
// bounds so that no input can make it read or dial without end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/command_line.h"

// The most bytes a message may hold as given, line ends included: room for
// the most pages a run sends, even with CR LF line ends.
constexpr size_t messageByteLimit = 65536;
// The most pages one run sends; each page is a Send, and a call, of its own.
constexpr size_t pagesPerRunLimit = 99;

// Reads the descriptor to its end, but never more than one byte past
// messageByteLimit, so that an endless input ends there too; false, with the
// reason, when a read fails.
bool readMessageInput(int fd, std::string& raw, std::string& error);

// The pages of the message of -m, or else of standard input; none, with the
// reason in error, when the message is refused.
std::vector<std::string> messagePages(const CommandLine& line, std::string& error);
