#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"

using namespace std::string_literals;

namespace {

std::string ext(uint8_t scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

struct Case {
    std::string input;
    std::string keys;
};

// Every byte fed whole, then every byte fed alone: the result must not depend
// on how the terminal's bytes were split between reads.
void expectDecodes(const Case& c)
{
    {
        KeyDecoder decoder;
        DecodedKeys out;
        decoder.feed(c.input, out);
        EXPECT_EQ(out.keys, c.keys) << "input fed whole";
        EXPECT_EQ(out.breaks, 0);
        EXPECT_FALSE(decoder.escapePending());
    }
    {
        KeyDecoder decoder;
        DecodedKeys out;
        for (char byte : c.input) decoder.feed(std::string_view(&byte, 1), out);
        EXPECT_EQ(out.keys, c.keys) << "input fed byte by byte";
    }
}

TEST(KeyDecoder, ordinaryAndControlKeys)
{
    // clang-format off
    const std::vector<Case> cases = {
        {"aZ9 ~", "aZ9 ~"},
        {"\r", "\r"},
        {"\n", "\r"},
        {"\x08", "\x08"},
        {"\x7f", "\x08"},
        {"\x1a", "\x1a"},
        {"\t", "\t"},
        {"a\x03z", "az"},     // Ctrl-C is swallowed
        {"\0x"s, "x"},        // Ctrl-Space would read as an extended-key prefix
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        expectDecodes(c);
    }
}

// clang-format off
TEST(KeyDecoder, cursorAndFunctionKeysOfTheCommonTerminals)
{
    const std::vector<Case> cases = {
        // arrows, normal and application cursor mode
        {"\x1b[A", ext(scan::up)}, {"\x1b[B", ext(scan::down)}, {"\x1b[C", ext(scan::right)}, {"\x1b[D", ext(scan::left)},
        {"\x1bOA", ext(scan::up)}, {"\x1bOB", ext(scan::down)}, {"\x1bOC", ext(scan::right)}, {"\x1bOD", ext(scan::left)},
        // F1 to F4: xterm, rxvt/putty, Linux console (also F5)
        {"\x1bOP", ext(scan::f1)}, {"\x1bOQ", ext(scan::f2)}, {"\x1bOR", ext(scan::f3)}, {"\x1bOS", ext(scan::f4)},
        {"\x1b[11~", ext(scan::f1)}, {"\x1b[12~", ext(scan::f2)}, {"\x1b[13~", ext(scan::f3)}, {"\x1b[14~", ext(scan::f4)},
        {"\x1b[[A", ext(scan::f1)}, {"\x1b[[B", ext(scan::f2)}, {"\x1b[[C", ext(scan::f3)}, {"\x1b[[D", ext(scan::f4)},
        {"\x1b[[E", ext(scan::f5)},
        // F5 to F10
        {"\x1b[15~", ext(scan::f5)}, {"\x1b[17~", ext(scan::f6)}, {"\x1b[18~", ext(scan::f7)},
        {"\x1b[19~", ext(scan::f8)}, {"\x1b[20~", ext(scan::f9)}, {"\x1b[21~", ext(scan::f10)},
        // Home and End in all their forms
        {"\x1b[H", ext(scan::home)}, {"\x1b[1~", ext(scan::home)}, {"\x1b[7~", ext(scan::home)}, {"\x1bOH", ext(scan::home)},
        {"\x1b[F", ext(scan::end)}, {"\x1b[4~", ext(scan::end)}, {"\x1b[8~", ext(scan::end)}, {"\x1bOF", ext(scan::end)},
        // the editing block
        {"\x1b[2~", ext(scan::insert)}, {"\x1b[3~", ext(scan::del)},
        {"\x1b[5~", ext(scan::pageUp)}, {"\x1b[6~", ext(scan::pageDown)},
        // Ctrl-Left and Ctrl-Right: xterm, older terminals, rxvt, and ESC [ O
        {"\x1b[1;5D", ext(scan::ctrlLeft)}, {"\x1b[1;5C", ext(scan::ctrlRight)},
        {"\x1b[5D", ext(scan::ctrlLeft)}, {"\x1b[5C", ext(scan::ctrlRight)},
        {"\x1bOd", ext(scan::ctrlLeft)}, {"\x1bOc", ext(scan::ctrlRight)},
        {"\x1b[Od", ext(scan::ctrlLeft)}, {"\x1b[Oc", ext(scan::ctrlRight)},
        {"\x1b[1;6D", ext(scan::ctrlLeft)},  // Ctrl-Shift-Left counts as Ctrl-Left
        // other modifiers give the plain key
        {"\x1b[1;2A", ext(scan::up)}, {"\x1b[1;3D", ext(scan::left)}, {"\x1b[1;5A", ext(scan::up)},
        {"\x1b[1;2P", ext(scan::f1)}, {"\x1b[1;5H", ext(scan::home)}, {"\x1b[1;2F", ext(scan::end)},
        {"\x1b[3;5~", ext(scan::del)}, {"\x1b[15;2~", ext(scan::f5)}, {"\x1b[6^", ext(scan::pageDown)},
        {"\x1b[2$", ext(scan::insert)}, {"\x1b[c", ext(scan::right)},
        // keypad in application mode
        // clang-format on
        {"\x1bOM", "\r"},
        {"\x1bOp\x1bOy\x1bOk", "09+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(1));
        expectDecodes(c);
    }
}

TEST(KeyDecoder, unknownSequencesAreSwallowedWhole)
{
    const std::vector<Case> cases = {
        {"\x1b[23~x", "x"},       // F11: no such key
        {"\x1b[Zx", "x"},         // Shift-Tab
        {"\x1b[<0;12;5Mx", "x"},  // a mouse report
        {"\x1b[?1;2cx", "x"},     // a device attributes reply
        {"\x1b[27;5;9~x", "x"},   // a modifyOtherKeys form
        {"\x1b[1;2;3Ax", "x"},    // too many parameters
        {"\x1bO5Zx", "x"},
        {"\x1b[[Zx", "x"},  // not a Linux console function key
        {"\x1b[" + std::string(60, '1') + "~x", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(1));
        expectDecodes(c);
    }
}

TEST(KeyDecoder, escapeKey)
{
    const std::vector<Case> cases = {
        {"\x1bx", "\x1bx"},  // Esc before an ordinary key
        {"\x1b\r", "\x1b\r"},
        {"\x1b\x1b[A", "\x1b" + ext(scan::up)},  // Esc, then an arrow
        {"\x1b\x7f", "\x1b\x08"},
        {"\x1b[\x03"
         "a",
         "a"},  // a control byte cuts a sequence off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(1));
        expectDecodes(c);
    }

    // A lone Esc waits for the escape delay; only then is it the Esc key.
    KeyDecoder decoder;
    DecodedKeys out;
    decoder.feed("\x1b", out);
    EXPECT_EQ(out.keys, "");
    EXPECT_TRUE(decoder.escapePending());
    decoder.escapeDelayPassed(out);
    EXPECT_EQ(out.keys, "\x1b");
    EXPECT_FALSE(decoder.escapePending());
    decoder.escapeDelayPassed(out);  // nothing more pending
    decoder.feed("[A", out);         // not a sequence any more
    EXPECT_EQ(out.keys, "\x1b[A");

    // Esc Esc: the first is a key at once, the second waits.
    KeyDecoder twice;
    DecodedKeys both;
    twice.feed("\x1b\x1b", both);
    EXPECT_EQ(both.keys, "\x1b");
    EXPECT_TRUE(twice.escapePending());
    twice.escapeDelayPassed(both);
    EXPECT_EQ(both.keys, "\x1b\x1b");

    // The delay only concerns a lone Esc, not a sequence under way.
    KeyDecoder split;
    DecodedKeys arrow;
    split.feed("\x1b[1;", arrow);
    EXPECT_FALSE(split.escapePending());
    split.escapeDelayPassed(arrow);
    split.feed("5C", arrow);
    EXPECT_EQ(arrow.keys, ext(scan::ctrlRight));
}

TEST(KeyDecoder, controlStringsAndPasteMarkersAreDroppedWhole)
{
    // A string's body may hold maxControlStringLength bytes; one that has not
    // ended by then is over, and what follows it is typing again.
    const std::string longest(maxControlStringLength, 't');
    const std::vector<Case> cases = {
        {"a\x1b]0;Pager console\x07"
         "b",
         "ab"},                                  // a window title ended by BEL
        {"a\x1b]2;Pager console\x1b\\b", "ab"},  // ... or by ESC "\"
        {"a\x1b]52;c;cGFzdGU=\x07"
         "b",
         "ab"},                                                          // a clipboard string
        {"\x1b]" + longest + "\x07x", "x"},                              // as long as a string may be
        {"\x1b]" + longest + "\x1b\\\x1bP" + longest + "\x1b\\x", "x"},  // each string counted afresh
        {"\x1b]" + longest + "typing", "typing"},                        // never ended: the typing is kept
        {"\x1bP" + longest + "\x07typing", "\x07typing"},                // BEL is no end of a device control string
        {"\x1b]0;a\r\x7f\x08\x1a", ""},                                  // no byte inside one is a key, SUB ends it
        {"a\x1bP1$r0m\x1b\\b", "ab"},                                    // a device control string
        {"\x1bPq#0;2;0;0;0\x07-\x1b\\x", "x"},                           // BEL does not end one
        {"\x1bPq\x18x", "x"},                                            // CAN cancels it
        {"a\x1b[200~pasted text\x1b[201~b", "apasted textb"},            // bracketed paste: the text, not the markers
        {"\x1b[200~\x1b[201~", ""},
        {"\x1b]0;cut off\x1b[A", ext(scan::up)},  // a string cut off by a key: the key
        {"\x1b]0;cut off\x1bx", "\x1bx"},         // ... by Esc and a letter: both
    };
    for (const Case& c : cases) {
        const size_t n = c.input.size();
        SCOPED_TRACE(n <= 40 ? c.input.substr(1) : c.input.substr(1, 8) + "... " + c.input.substr(n - 24));
        expectDecodes(c);
    }

    // A lone Esc inside a string: if nothing follows, the string was cut off
    // and the Esc is the key.
    KeyDecoder decoder;
    DecodedKeys out;
    decoder.feed("\x1b]0;title\x1b", out);
    EXPECT_TRUE(decoder.escapePending());
    decoder.escapeDelayPassed(out);
    EXPECT_EQ(out.keys, "\x1b");
    decoder.feed("x", out);
    EXPECT_EQ(out.keys, "\x1bx");

    // Ctrl-Break is never part of a string: it breaks, and the string is over.
    KeyDecoder broken;
    DecodedKeys afterBreak;
    broken.feed("\x1b]0;title", afterBreak);
    EXPECT_TRUE(broken.feed(0x1C, afterBreak));
    broken.feed("x", afterBreak);
    EXPECT_EQ(afterBreak.keys, "x");
    EXPECT_EQ(afterBreak.breaks, 1);
}

TEST(KeyDecoder, ctrlBackslashIsCtrlBreak)
{
    KeyDecoder decoder;
    DecodedKeys out;
    EXPECT_FALSE(decoder.feed('a', out));
    EXPECT_TRUE(decoder.feed(0x1C, out));
    EXPECT_FALSE(decoder.feed('b', out));
    EXPECT_EQ(out.keys, "ab");
    EXPECT_EQ(out.breaks, 1);

    // After a lone Esc: the Esc key, then the break.
    KeyDecoder afterEsc;
    DecodedKeys both;
    afterEsc.feed("\x1b", both);
    EXPECT_TRUE(afterEsc.feed(0x1C, both));
    EXPECT_EQ(both.keys, "\x1b");
    EXPECT_EQ(both.breaks, 1);
}

TEST(KeyDecoder, utf8InputBecomesCp437)
{
    const std::vector<Case> cases = {
        {"\xc3\xa9", "\x82"},              // é
        {"\xc3\x87\xc3\xbc", "\x80\x81"},  // Çü
        {"\xe2\x95\x94", "\xc9"},          // ╔ (three bytes)
        {"\xe2\x96\x91", "\xb0"},          // ░
        {"\xce\xb2", "\xe1"},              // Greek beta as the sharp s
        {"\xe2\x82\xac"
         "a",
         "a"},  // € has no CP437 code: dropped
        {"\xf0\x9f\x98\x80"
         "a",
         "a"},  // an emoji (four bytes): dropped
        {"\xe2\x98\xba"
         "a",
         "a"},  // ☺ is the picture of 01h, not a key
        {"\xc3"
         "a",
         "a"},  // a cut-off character is dropped
        {"\xc0\xa9"
         "a",
         "a"},  // overlong form
        {"\x9b"
         "A",
         "A"},                          // a stray continuation byte
        {"\xc3\x1b[A", ext(scan::up)},  // a cut-off character before an arrow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        expectDecodes(c);
    }
}

}  // namespace
