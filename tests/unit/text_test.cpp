// The shared text helpers: letter case and digits, the words of a name, a
// user's line in USER.IDX.
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

TEST(Text, CharacterClassesAndUpperCase)
{
    // The odd characters out are the ASCII neighbours of the three ranges: '/' and ':' stand
    // beside '0' to '9', '@' and '[' beside 'A' to 'Z', '`' and '{' beside 'a' to 'z', so a bound
    // that is off by one fails here. '\xE9' is negative where char is signed and must still come
    // back unchanged.
    const struct {
        char c;
        bool digit, letter;
        char upper;
    } cases[] = {
        {'0', true, false, '0'},  {'9', true, false, '9'},    {'/', false, false, '/'},       {':', false, false, ':'},
        {'a', false, true, 'A'},  {'z', false, true, 'Z'},    {'A', false, true, 'A'},        {'Z', false, true, 'Z'},
        {'@', false, false, '@'}, {'[', false, false, '['},   {'`', false, false, '`'},       {'{', false, false, '{'},
        {' ', false, false, ' '}, {'\0', false, false, '\0'}, {'\xE9', false, false, '\xE9'},
    };
    for (const auto& c : cases) {
        // The code is printed as a number because NUL and '\xE9' would not show up in a failure
        // message.
        EXPECT_EQ(isDigit(c.c), c.digit) << int(c.c);
        EXPECT_EQ(isLetter(c.c), c.letter) << int(c.c);
        EXPECT_EQ(upcaseChar(c.c), c.upper) << int(c.c);
    }
}

TEST(Text, ComparisonsIgnoreTheCaseOfLettersOnly)
{
    const struct {
        const char *a, *b;
        bool same, startsWith;  // a equals b; a begins with b
    } cases[] = {
        {"EVEN", "even", true, true},
        {"Odd", "ODD", true, true},
        {"ODDS", "odd", false, true},
        {"OD", "ODD", false, false},
        {"", "", true, true},
        {"all", "", false, true},
        {"\x1B[P\r", "\x1B[p\r", true, true},  // a host reply in either case
        {"[", "{", false, false},              // one bit apart, but not letters
        {"pm", "AM", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameTextIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
        // Equality has to hold both ways round, while a prefix is tried one way only: "ODDS"
        // begins with "odd", but not the reverse.
        EXPECT_EQ(sameTextIgnoringCase(c.b, c.a), c.same) << c.b << " / " << c.a;
        EXPECT_EQ(startsWithIgnoringCase(c.a, c.b), c.startsWith) << c.a << " / " << c.b;
    }
}

TEST(Text, CountDigits)
{
    // Digits are counted over the whole text whatever stands between them: "1 (800) 555-1234"
    // gives 1 + 3 + 3 + 4 = 11.
    const struct {
        const char* text;
        int digits;
    } cases[] = {{"555-1234", 7}, {"1 (800) 555-1234", 11}, {"", 0}, {"/:", 0}, {"room 12", 2}};
    for (const auto& c : cases) EXPECT_EQ(countDigits(c.text), c.digits) << c.text;
}

TEST(Text, SplitNameWordsByTheirCount)
{
    // The size includes the closing NUL, so 5 keeps four letters of "abcdefgh" and 15 keeps
    // fourteen of the alphabet. Two words are first and last name; a middle name needs a third
    // word, and a fourth is dropped.
    const struct {
        const char* text;
        size_t size;
        const char *first, *middle, *last;
    } cases[] = {
        {"smith", 20, "smith", "", ""},
        {"ann lee", 20, "ann", "", "lee"},
        {"  john   q public extra", 20, "john", "q", "public"},
        {" lee ", 20, "lee", "", ""},
        {"", 20, "", "", ""},
        {"abcdefgh x", 5, "abcd", "", "x"},
        {"abcdefghijklmnopqrstuvwxyz q x", 15, "abcdefghijklmn", "q", "x"},
    };
    for (const auto& c : cases) {
        // No size in the table may exceed these 20 bytes, or the split would be told of room that
        // is not there.
        char first[20] = "?", middle[20] = "?", last[20] = "?";  // what a part not given must lose
        splitNameWords(c.text, first, middle, last, c.size);
        EXPECT_STREQ(first, c.first) << c.text;
        EXPECT_STREQ(middle, c.middle) << c.text;
        EXPECT_STREQ(last, c.last) << c.text;
    }
}

TEST(Text, UserFileLine)
{
    // An empty name part is written as "?", so the line keeps its five fields and the number stays
    // in fourth place.
    const struct {
        const char *first, *middle, *last, *number;
        char type;
        const char* line;
    } cases[] = {
        {"John", "Q", "Public", "5551234", '3', "John Q Public 5551234 3\n"},
        {"Ann", "", "Lee", "15551234567", '2', "Ann ? Lee 15551234567 2\n"},
        {"", "", "", "5550001", '1', "? ? ? 5550001 1\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(userFileLine(c.first, c.middle, c.last, c.number, c.type), c.line) << c.line;
}
