// A script's message as the memo's text: line ends, characters a page cannot
// carry, and a long text cut into numbered pages.
#include <gtest/gtest.h>

#include "message/page_text.h"

// Checks the steps that turn a script's raw message into pages. memoTextFrom evens out the line
// ends, firstUnsendableCharacter gives the position of the first character that cannot be sent,
// and splitIntoPages cuts a long text into pages ending in " (i/n)". The split tests strip those
// markers again to show that no text was lost.
TEST(PageTextTest, LineEndsBecomeTheMemosLineBreaks)
{
    // CR LF and a lone CR each become one line break. Breaks at the end are dropped, while an
    // empty line inside the text stays.
    const struct {
        std::string raw, text;
    } cases[] = {
        {"Boiler 2 down\n", "Boiler 2 down"},
        {"line one\r\nline two\r\n", "line one\nline two"},
        {"old\rmac\r", "old\nmac"},
        {"a\n\nb\n\n\n", "a\n\nb"},
        {"\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(memoTextFrom(c.raw), c.text) << testing::PrintToString(c.raw);
}

TEST(PageTextTest, OnlyPrintableCharactersAndLineBreaksCanBeSent)
{
    // The result is an index from 0, or -1 when every character can be sent.
    EXPECT_EQ(firstUnsendableCharacter("Call 555-0199 {room ~12}\nnow"), -1);
    EXPECT_EQ(firstUnsendableCharacter("tab\there"), 3);
    EXPECT_EQ(firstUnsendableCharacter("caf\xC3\xA9"), 3);
    // The explicit length of 4 keeps the NUL in the string; without it the text would end after
    // "nul".
    EXPECT_EQ(firstUnsendableCharacter(std::string("nul\0", 4)), 3);
    EXPECT_EQ(firstUnsendableCharacter("del\x7F"), 3);
}

namespace {

// The page's text without its " (i/n)" marker; "" when the marker is not there.
std::string withoutMarker(const std::string& page, size_t i, size_t n)
{
    const std::string marker = " (" + std::to_string(i) + "/" + std::to_string(n) + ")";
    // The size is compared first because the subtraction is unsigned and would wrap for a page
    // shorter than its marker.
    if (page.size() < marker.size() || page.compare(page.size() - marker.size(), marker.size(), marker) != 0) return "";
    return page.substr(0, page.size() - marker.size());
}

}  // namespace

TEST(PageTextTest, AShortTextIsOnePageUnmarked)
{
    const std::string full(memoTextLimit, 'x');
    EXPECT_EQ(splitIntoPages(full), std::vector<std::string>{full});
    EXPECT_EQ(splitIntoPages(""), std::vector<std::string>{""});
}

TEST(PageTextTest, ALongTextIsCutAtBlanksIntoMarkedPagesWithinTheLimit)
{
    std::string text;
    // Words are parted by single blanks, so joining the page bodies with one blank must give back
    // the exact text.
    for (int i = 0; text.size() < 600; ++i) text += (text.empty() ? "" : " ") + std::string("word") + std::to_string(i);
    const std::vector<std::string> pages = splitIntoPages(text);
    ASSERT_EQ(pages.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_LE(pages[i].size(), memoTextLimit) << i;
        const std::string body = withoutMarker(pages[i], i + 1, pages.size());
        ASSERT_FALSE(body.empty()) << pages[i];
        EXPECT_NE(body.back(), ' ');
        joined += (joined.empty() ? "" : " ") + body;
    }
    EXPECT_EQ(joined, text);  // no word was cut and none lost
}

TEST(PageTextTest, WithNoBlankNearTheTextIsCutAtTheLimit)
{
    const std::string text(600, 'x');
    const std::vector<std::string> pages = splitIntoPages(text);
    ASSERT_EQ(pages.size(), 3u);
    // 233 characters and the 6 of the marker make 239. The 600 characters split into 233 + 233 +
    // 134.
    EXPECT_EQ(pages[0], std::string(233, 'x') + " (1/3)");
    EXPECT_EQ(pages[1], std::string(233, 'x') + " (2/3)");
    EXPECT_EQ(pages[2], std::string(134, 'x') + " (3/3)");

    // A blank far back from the cut is not near: the page stays full.
    const std::string farBlank = "ab " + std::string(600, 'y');
    EXPECT_EQ(splitIntoPages(farBlank)[0].size(), memoTextLimit);
}

TEST(PageTextTest, TenPagesOrMoreLeaveRoomForTheLongerMarkers)
{
    // A marker like " (10/11)" takes 8 characters instead of 6, so each page has less room for
    // text.
    const std::string text(2400, 'z');
    const std::vector<std::string> pages = splitIntoPages(text);
    ASSERT_GE(pages.size(), 10u);
    size_t carried = 0;
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_LE(pages[i].size(), memoTextLimit) << i;
        const std::string body = withoutMarker(pages[i], i + 1, pages.size());
        ASSERT_FALSE(body.empty()) << pages[i];
        carried += body.size();
    }
    // With no blanks to drop at the cuts, the bodies must add up to the full length.
    EXPECT_EQ(carried, text.size());
}
