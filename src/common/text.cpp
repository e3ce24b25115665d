#include "common/text.h"

bool sameTextIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (upcaseChar(*a) != upcaseChar(*b)) return false;
    return *a == *b;
}

bool startsWithIgnoringCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (upcaseChar(*text) != upcaseChar(*prefix)) return false;
    return true;
}

int countDigits(const char* text)
{
    int count = 0;
    for (; *text; ++text)
        if (isDigit(*text)) ++count;
    return count;
}

namespace {

// Copies the word that starts at text into word, cut to size - 1 characters.
void copyWord(const char* text, char* word, size_t size)
{
    size_t length = 0;
    for (; *text && *text != ' '; ++text)
        if (length + 1 < size) word[length++] = *text;
    word[length] = '\0';
}

}  // namespace

void splitNameWords(const char* text, char* first, char* middle, char* last, size_t size)
{
    const char* words[3] = {};
    int count = 0;
    for (const char* p = text; *p && count < 3; ++p)
        if (*p != ' ' && (p == text || p[-1] == ' ')) words[count++] = p;
    char* const targets[3][3] = {{first, nullptr, nullptr}, {first, last, nullptr}, {first, middle, last}};
    first[0] = middle[0] = last[0] = '\0';
    for (int i = 0; i < count; ++i) copyWord(words[i], targets[count - 1][i], size);
}

std::string userFileLine(const char* first, const char* middle, const char* last, const char* number, char type)
{
    std::string line;
    for (const char* part : {first, middle, last}) {
        line += part[0] ? part : "?";
        line += ' ';
    }
    line += number;
    line += ' ';
    line += type;
    return line + '\n';
}
