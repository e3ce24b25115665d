// The user directory: USER.IDX as a linked list of DirectoryEntry records in
// file order, with the shared cursor that the look-ups leave on what they found.
#pragma once

#include <cstdint>
#include <string>

// "1" Tone, "2" Numeric, "3" Alpha, stored and compared as the character.
using PagerType = char;
constexpr PagerType pagerTone = '1';
constexpr PagerType pagerNumeric = '2';
constexpr PagerType pagerAlpha = '3';

struct DirectoryEntry {
    char firstName[20] = {};  // empty when the file holds "?"
    char middleName[20] = {};
    char lastName[20] = {};
    char pagerNumber[15] = {};  // digits only
    int16_t deleted = 0;        // marked in the delete list: left out when USER.IDX is written
    PagerType pagerType = 0;
    uint8_t selected = 0;   // a recipient of the memo being composed
    int16_t delivered = 0;  // paged while logging was on, not yet logged
    bool oneOff = false;    // added by the To field for one memo: never written to USER.IDX
    DirectoryEntry* prev = nullptr;
    DirectoryEntry* next = nullptr;
};

// At most this many users are held in memory.
constexpr int DirectoryLimit = 50;

// The users in memory, the directory's one record. Every module reads it;
// only the directory's functions (directory/) write it: loading and freeing
// the list, the look-ups that leave the cursor on what they found
// (findPagerNumber, findUserByName, hasRecipientOfType), and the users list
// screen, whose current row the cursor follows.
struct UserDirectory {
    DirectoryEntry* head = nullptr;    // the first user, in file order
    DirectoryEntry* cursor = nullptr;  // the user the last look-up found; null when none
    // USER.IDX can hold more users than the list: they are appended without
    // counting. The records that were not loaded are kept here as the file had
    // them and written back after the list, so a rewrite never loses a user.
    std::string unreadUserRecords;
};

extern UserDirectory userDirectory;

void loadDirectory();

enum class DirectorySave {
    written,
    failed,  // the old file stays and "ERROR DELETING FILE" is on the status line
};

DirectorySave saveDirectory();
void freeDirectory();
void reloadDirectory();

// A zeroed entry, or null when memory is full.
DirectoryEntry* newDirectoryEntry();
// Links an entry after the last one (or makes it the head).
void appendDirectoryEntry(DirectoryEntry* entry);

// The full name of an entry (at most 59 characters): first name, then
// " middle" and " last" when they are not empty.
std::string fullNameOf(const DirectoryEntry& entry);
// The full name of the entry into destination (at least 60 bytes).
void composeFullNameOf(const DirectoryEntry& entry, char* destination);
// The same for the entry at the cursor.
void composeFullName(char* destination);

// -1 when an entry has the number (dashes ignored), left at the cursor;
// 0 otherwise.
int findPagerNumber(const char* number);

// Clears every entry's selected mark; the cursor stays where it was.
void clearSelectionMarks();

// "TONE", "NUMERIC", "ALPHA", or an empty text for another value.
const char* pagerTypeWord(PagerType type);

// Cuts a typed full name into words: one word is the first name, two are the
// first and last names, three are first, middle and last; further words are
// ignored and a word is cut to the 19 characters a name part holds.
void splitFullName(const char* text, char* first, char* middle, char* last);

// The record's reset: no entries, nothing kept of the file, no cursor.
void resetDirectoryState();
