#include "output/message_log.h"

#include "directory/directory.h"
#include "screen/text.h"

// The log's records are not written yet: until they are, only the marks that
// the log would have consumed are cleared, so that no entry carries one into
// the next Send.
void writeMessageLog(const char*)
{
    for (DirectoryEntry* entry = directoryHead; entry; entry = entry->next) entry->delivered = 0;
}

void numericMessageDigits(const char* text, char* digits, size_t size)
{
    if (size == 0) return;
    while (*text && !isDigit(*text) && *text != '#') ++text;
    size_t n = 0;
    for (; (isDigit(*text) || *text == '#' || *text == '-') && n + 1 < size; ++text) digits[n++] = *text;
    digits[n] = '\0';
}
