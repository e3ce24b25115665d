#include "directory/directory.h"

#include <cstring>
#include <string>

#include "common/text.h"
#include "directory/phone_number.h"
#include "directory/records.h"
#include "platform/files.h"
#include "screen/screen.h"

UserDirectory userDirectory;

namespace {

constexpr size_t namePartSize = sizeof(DirectoryEntry::firstName);

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Reads USER.IDX word by word, blanks and line ends alike separating the
// fields, so records need not sit one to a line.
class UserFileReader {
public:
    explicit UserFileReader(const std::string& fileText) : text(fileText) {}

    bool record(DirectoryEntry& entry)
    {
        return word(entry.firstName) && word(entry.middleName) && word(entry.lastName) && number(entry.pagerNumber) &&
               typeChar(entry.pagerType);
    }

    // What follows the records read so far, from the next field on.
    std::string rest()
    {
        skipSeparators();
        return text.substr(pos);
    }

private:
    void skipSeparators()
    {
        while (pos < text.size() && isSeparator(text[pos])) ++pos;
    }

    // A word longer than the field keeps its first characters; a name part
    // that begins with "?" stands for an empty one.
    template <size_t N>
    bool word(char (&field)[N])
    {
        if (!token(field, N, false)) return false;
        if (field[0] == '?') field[0] = '\0';
        return true;
    }

    // The dashes of a number written in its display form are left out.
    template <size_t N>
    bool number(char (&field)[N])
    {
        return token(field, N, true);
    }

    bool token(char* field, size_t size, bool dropDashes)
    {
        skipSeparators();
        if (pos >= text.size()) return false;
        size_t length = 0;
        for (; pos < text.size() && !isSeparator(text[pos]); ++pos)
            if (!(dropDashes && text[pos] == '-') && length + 1 < size) field[length++] = text[pos];
        field[length] = '\0';
        return true;
    }

    bool typeChar(PagerType& type)
    {
        skipSeparators();
        if (pos >= text.size()) return false;
        type = text[pos++];
        return true;
    }

    const std::string& text;
    size_t pos = 0;
};

}  // namespace

DirectoryEntry* newDirectoryEntry() { return allocateRecord<DirectoryEntry>(); }

void appendDirectoryEntry(DirectoryEntry* entry) { appendRecord(userDirectory.head, entry); }

void loadDirectory()
{
    freeDirectory();
    const auto text = readWholeFile(userFileName);
    if (!text) {
        status("User File Does NOT Exist");
        return;
    }
    UserFileReader in(*text);
    for (int count = 0; count < DirectoryLimit; ++count) {
        DirectoryEntry* entry = newDirectoryEntry();
        if (!entry) {
            status("Memory full - some users may not be in the directory");
            break;
        }
        if (!in.record(*entry)) {  // the end of the file, or a record it cuts short
            delete entry;
            break;
        }
        appendDirectoryEntry(entry);
    }
    userDirectory.unreadUserRecords = in.rest();
}

DirectorySave saveDirectory()
{
    std::string text;
    for (const DirectoryEntry* entry = userDirectory.head; entry; entry = entry->next)
        if (!entry->deleted && !entry->oneOff)
            text += userFileLine(entry->firstName, entry->middleName, entry->lastName, entry->pagerNumber,
                                 entry->pagerType);
    // Replaced whole, so that a crash or a full disk leaves the old file.
    if (!replaceFileAtomically(userFileName, toDosText(text) + userDirectory.unreadUserRecords)) {
        status("ERROR DELETING FILE");
        return DirectorySave::failed;
    }
    return DirectorySave::written;
}

void freeDirectory()
{
    while (DirectoryEntry* entry = userDirectory.head) {
        userDirectory.head = entry->next;
        delete entry;
    }
    userDirectory.cursor = nullptr;
    userDirectory.unreadUserRecords.clear();
}

void reloadDirectory()
{
    freeDirectory();
    loadDirectory();
}

std::string fullNameOf(const DirectoryEntry& entry)
{
    std::string name = entry.firstName;
    for (const char* part : {entry.middleName, entry.lastName}) {
        if (!part[0]) continue;
        name += ' ';
        name += part;
    }
    return name;
}

void composeFullNameOf(const DirectoryEntry& entry, char* destination)
{
    std::strcpy(destination, fullNameOf(entry).c_str());
}

void composeFullName(char* destination) { composeFullNameOf(*userDirectory.cursor, destination); }

int findPagerNumber(const char* number)
{
    const std::string digits = withoutDashes(number);
    DirectoryEntry*& cursor = userDirectory.cursor;
    for (cursor = userDirectory.head; cursor; cursor = cursor->next)
        if (digits == cursor->pagerNumber) return -1;
    return 0;
}

void clearSelectionMarks()
{
    for (DirectoryEntry* entry = userDirectory.head; entry; entry = entry->next) entry->selected = 0;
}

const char* pagerTypeWord(PagerType type)
{
    switch (type) {
    case pagerTone: return "TONE";
    case pagerNumeric: return "NUMERIC";
    case pagerAlpha: return "ALPHA";
    default: return "";
    }
}

void splitFullName(const char* text, char* first, char* middle, char* last)
{
    splitNameWords(text, first, middle, last, namePartSize);
}

void resetDirectoryState()
{
    freeDirectory();
    userDirectory = UserDirectory{};
}
