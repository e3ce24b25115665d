// Small text helpers that every subsystem shares: letter case and digits of
// the ASCII texts that the files and the screens hold, the words of a typed
// name, a user's line in USER.IDX, and the names of the data files.
#pragma once

#include <cstddef>
#include <string>

// The data files, in the data directory.
constexpr const char* userFileName = "USER.IDX";
constexpr const char* groupFileName = "group.idx";
constexpr const char* settingsFileName = "COMM.IDX";
constexpr const char* ownerFileName = "NAME.IDX";
constexpr const char* savedMessagesFileName = "MESSAGE";
constexpr const char* printFileName = "queue.tmp";

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr char upcaseChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Equal texts when the case of letters is ignored.
bool sameTextIgnoringCase(const char* a, const char* b);
// Whether text begins with prefix when the case of letters is ignored.
bool startsWithIgnoringCase(const char* text, const char* prefix);
int countDigits(const char* text);

// Cuts a typed name into words at blanks: one word is the first name, two
// are the first and last names, three are first, middle and last; further
// words are ignored. Each word is cut to size - 1 characters (size is that of
// the three buffers, which must not overlap text); the parts not given are
// left empty.
void splitNameWords(const char* text, char* first, char* middle, char* last, size_t size);

// A user's line in USER.IDX: the three name parts ("?" for an empty one),
// the pager number and the type character, blank-separated, ended by LF.
std::string userFileLine(const char* first, const char* middle, const char* last, const char* number, char type);
