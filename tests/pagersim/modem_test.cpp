// The Hayes command interpreter: command syntax, echo, result codes, dialling.
#include <gtest/gtest.h>

#include "sim_fixture.hpp"

namespace pagersim {
namespace {

using testing::SimDriver;

// Characters come back before the line is complete. The answer to CR is therefore its own echo
// followed by the framed result, which gives the two CRs in a row.
TEST(ModemCommands, EchoesEachCharacterAsReceivedWhileE1) {
    SimDriver d;
    EXPECT_EQ(d.send("A"), "A");
    EXPECT_EQ(d.send("t"), "t");
    EXPECT_EQ(d.send("\r"), "\r\r\nOK\r\n");
    EXPECT_EQ(d.send("ATE0\r"), "ATE0\r\r\nOK\r\n");  // echo stops after the line that turns it off
    EXPECT_EQ(d.send("AT\r"), "\r\nOK\r\n");
}

// One row of the table below; the name also becomes part of the test's name.
struct CommandCase {
    const char* name;
    const char* line;      // sent with echo off and verbose results
    const char* expected;  // the whole answer
};

// The test log names a case instead of dumping its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// The first ATE0 is still echoed, since echo is on while it arrives. After it, expected holds
// results alone.
TEST_P(CommandLine, Answers) {
    SimDriver d;
    ASSERT_EQ(d.send("ATE0\r"), "ATE0\r\r\nOK\r\n");
    EXPECT_EQ(d.send(GetParam().line), GetParam().expected);
}

// Each row runs on a fresh modem. With V0 a result is a digit and CR, without line feeds. "ATV0 Y"
// gives "4" and not ERROR because V0 was applied before Y failed. Register queries print three
// digits, so 50 comes as 050, with their own line ahead of the result. In "ATY\bE0" the backspace
// takes out the Y, leaving a valid ATE0. Q1 silences even the error of a later command on its
// line.
INSTANTIATE_TEST_SUITE_P(
    Modem, CommandLine,
    ::testing::Values(
        CommandCase{"Bare", "AT\r", "\r\nOK\r\n"}, CommandCase{"LowerCase", "at\r", "\r\nOK\r\n"},
        CommandCase{"MixedCaseAndBlanks", "aT e0  x4 \r", "\r\nOK\r\n"}, CommandCase{"NumericResults", "ATV0\r", "0\r"},
        CommandCase{"ClientInitString", "AT V0 X4 S11=55 M1 L3 &D2 S7=30 E0\r", "0\r"},
        CommandCase{"NoBlanksBetweenCommands", "ATV0X4S11=55M1L3&D2S7=30E0\r", "0\r"},
        CommandCase{"ErrorAfterAppliedCommand", "ATV0 Y\r", "4\r"},
        CommandCase{"UnknownCommand", "ATY\r", "\r\nERROR\r\n"},
        CommandCase{"FlagOutOfRange", "ATE2\r", "\r\nERROR\r\n"},
        CommandCase{"ExtendedLevelOutOfRange", "ATX5\r", "\r\nERROR\r\n"},
        CommandCase{"SpeakerOutOfRange", "ATL4\r", "\r\nERROR\r\n"},
        CommandCase{"RegisterOutOfRange", "ATS256=1\r", "\r\nERROR\r\n"},
        CommandCase{"RegisterValueOutOfRange", "ATS7=256\r", "\r\nERROR\r\n"},
        CommandCase{"RegisterWithoutOperator", "ATS7\r", "\r\nERROR\r\n"},
        CommandCase{"RegisterQuery", "ATS7?\r", "\r\n050\r\n\r\nOK\r\n"},
        CommandCase{"RegisterSetThenQuery", "ATS7=30S7?\r", "\r\n030\r\n\r\nOK\r\n"},
        CommandCase{"RegisterQueryNumeric", "ATV0S11?\r", "095\r\n0\r"},
        CommandCase{"AmpersandCommands", "AT&C1&D3\r", "\r\nOK\r\n"},
        CommandCase{"UnknownAmpersand", "AT&Q\r", "\r\nERROR\r\n"},
        CommandCase{"HangUpWithoutCall", "ATH0\r", "\r\nOK\r\n"},
        CommandCase{"OnlineWithoutCall", "ATO\r", "\r\nNO CARRIER\r\n"},
        CommandCase{"Identify", "ATI\r", "\r\nPAGERSIM\r\n\r\nOK\r\n"},
        CommandCase{"QuietSuppressesResults", "ATQ1\r", ""}, CommandCase{"QuietSuppressesErrors", "ATQ1Y\r", ""},
        CommandCase{"GarbageBeforeAt", "xxAT\r", "\r\nOK\r\n"}, CommandCase{"LineWithoutAt", "hello\r", ""},
        CommandCase{"BackspaceRemovesCharacter", "ATY\bE0\r", "\r\nOK\r\n"},
        CommandCase{"LineFeedAfterCrIgnored", "AT\r\n", "\r\nOK\r\n"}),
    [](const auto& test) { return std::string(test.param.name); });

// No profile is stored here, so ATZ goes back to echo on and verbose results, undoing the E0V0
// line.
TEST(ModemCommands, ResetRestoresEchoAndVerboseResults) {
    SimDriver d;
    EXPECT_EQ(d.send("ATE0V0\r"), "ATE0V0\r0\r");
    EXPECT_EQ(d.send("AT\r"), "0\r");
    // Not echoed (echo was off when it came in); answered in the restored form.
    EXPECT_EQ(d.send("ATZ\r"), "\r\nOK\r\n");
    EXPECT_EQ(d.send("AT\r"), "AT\r\r\nOK\r\n");
    EXPECT_TRUE(d.sim.settings().echo);
    EXPECT_TRUE(d.sim.settings().verbose);
}

// If E0 and V0 after the Z were carried out, the answer would be "0" and echo would be off.
TEST(ModemCommands, ResetIgnoresTheRestOfTheLine) {
    SimDriver d;
    EXPECT_EQ(d.send("ATZ E0 V0\r"), "ATZ E0 V0\r\r\nOK\r\n");
    EXPECT_TRUE(d.sim.settings().echo);
}

// &W stores the settings in force, here echo off and numeric, and ATZ brings back those and not
// the factory ones.
TEST(ModemCommands, StoredProfileIsWhatResetRestores) {
    SimDriver d;
    EXPECT_EQ(d.send("ATE0V0&W\r"), "ATE0V0&W\r0\r");
    EXPECT_EQ(d.send("ATE1V1\r"), "\r\nOK\r\n");
    // Echoed because E1 was in force while it came in, but answered with a digit because the
    // stored V0 is back by the time the result is sent.
    EXPECT_EQ(d.send("ATZ\r"), "ATZ\r0\r");
    EXPECT_EQ(d.send("AT&F\r"), "\r\nOK\r\n");  // factory settings: echo and verbose again, not echoed
    EXPECT_EQ(d.send("AT\r"), "AT\r\r\nOK\r\n");
}

// With numericResults the modem starts with digits, and a reset restores echo but leaves the
// result form as the client last set it.
TEST(ModemCommands, NumericScenarioKeepsTheResultFormOverReset) {
    Options o;
    o.numericResults = true;
    SimDriver d(o);
    EXPECT_EQ(d.send("ATZ\r"), "ATZ\r0\r");
    EXPECT_EQ(d.send("ATE0V0\r"), "ATE0V0\r0\r");
    EXPECT_EQ(d.send("ATZ\r"), "0\r");  // echo off when it came in; the echo comes back, the numbers stay
    EXPECT_EQ(d.send("AT\r"), "AT\r0\r");
    EXPECT_EQ(d.send("ATV1\r"), "ATV1\r\r\nOK\r\n");
    EXPECT_EQ(d.send("ATZ\r"), "ATZ\r\r\nOK\r\n");  // kept, whichever form it is
}

// Here a reset changes neither echo nor result form, so an ATZ after E0V0 is answered by a lone
// "0".
TEST(ModemCommands, ResetKeepsEchoAndFormScenarioKeepsBoth) {
    Options o;
    o.resetKeepsEchoAndForm = true;
    SimDriver d(o);
    EXPECT_EQ(d.send("ATZ\r"), "ATZ\r\r\nOK\r\n");  // the factory form until the client changes it
    EXPECT_EQ(d.send("ATE0V0\r"), "ATE0V0\r0\r");
    EXPECT_EQ(d.send("ATZ\r"), "0\r");  // no echo, a bare code
    EXPECT_EQ(d.send("AT V0 X4 E0\r"), "0\r");
    EXPECT_FALSE(d.sim.settings().echo);
    EXPECT_EQ(d.send("ATE1V1\r"), "\r\nOK\r\n");
    EXPECT_EQ(d.send("ATZ\r"), "ATZ\r\r\nOK\r\n");
}

// A/ acts without a CR. The repeated line had turned echo off, so the second answer is the same
// register value and OK without the echoed line.
TEST(ModemCommands, RepeatCommandRunsTheLastLineAgain) {
    SimDriver d;
    EXPECT_EQ(d.send("ATE0S7=44S7?\r"), "ATE0S7=44S7?\r\r\n044\r\n\r\nOK\r\n");
    EXPECT_EQ(d.send("A/"), "\r\n044\r\n\r\nOK\r\n");
}

// Blanks, dashes and commas do not count when the dialled number is compared with the host's, and
// the command may be in lower case or follow another on the line.
TEST(ModemDial, HostNumberConnectsWhateverTheFormatting) {
    for (const char* line :
         {"ATDT5551234\r", "ATDT 555-1234\r", "atdp 555 1234\r", "AT D T 555,1234\r", "ATX4DT5551234\r"}) {
        SimDriver d;
        d.numericQuiet();
        EXPECT_EQ(d.send(line), "1\r") << line;
        EXPECT_EQ(d.sim.mode(), Mode::Online) << line;
        EXPECT_TRUE(d.sawEvent(EventKind::CallStarted)) << line;
    }
}

// The configured number may carry punctuation too: 1-800-555-0000 is matched by 18005550000.
TEST(ModemDial, OtherHostNumberOption) {
    Options o;
    o.hostNumber = "1-800-555-0000";
    SimDriver d(o);
    d.numericQuiet();
    EXPECT_EQ(d.send("ATDT18005550000\r"), "1\r");
}

// A dial outcome depends on both the simulator's options and the modem settings made by setup, so
// a row holds the two.
struct ResultCase {
    const char* name;
    Options options;
    const char* setup;     // sent after ATZ, before the dial, echo off
    const char* expected;  // answer to ATDT5551234
};

void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

// Lets a table row build Options with one change. A lambda converts to this function pointer only
// if it captures nothing.
Options with(void (*f)(Options&)) {
    Options o;
    f(o);
    return o;
}

class DialResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(DialResult, Answers) {
    SimDriver d(GetParam().options);
    ASSERT_EQ(d.send("ATZ\r"), "ATZ\r\r\nOK\r\n");
    // The answer is not checked, as its form depends on the V setting that the row chooses.
    d.send(GetParam().setup);
    EXPECT_EQ(d.send("ATDT5551234\r"), GetParam().expected);
    const std::string answer = GetParam().expected;
    // The expected mode is derived from the expected answer: CONNECT with or without a speed, or
    // the codes 1 and 10, mean online. Other answers, including silence, leave the modem in
    // command mode.
    const bool connected = answer.find("CONNECT") != std::string::npos || answer == "1\r" || answer == "10\r";
    EXPECT_EQ(d.sim.mode(), connected ? Mode::Online : Mode::Command);
}

// The X level decides how much a result tells. At X0 a 2400 connection gives 1 instead of 10, at
// X2 busy gives 3 instead of 7, and at X3 a missing dial tone gives 3 instead of 6.
INSTANTIATE_TEST_SUITE_P(
    Modem, DialResult,
    ::testing::Values(
        ResultCase{"Verbose", {}, "ATE0\r", "\r\nCONNECT\r\n"}, ResultCase{"Numeric", {}, "ATE0V0\r", "1\r"},
        ResultCase{"Connect2400Numeric", with([](Options& o) { o.connectResult = Result::Connect2400; }), "ATE0V0\r",
                   "10\r"},
        ResultCase{"Connect1200Verbose", with([](Options& o) { o.connectResult = Result::Connect1200; }), "ATE0\r",
                   "\r\nCONNECT 1200\r\n"},
        ResultCase{"SpeedHiddenAtX0", with([](Options& o) { o.connectResult = Result::Connect2400; }), "ATE0V0X0\r",
                   "1\r"},
        ResultCase{"Busy", with([](Options& o) { o.busyDials = 1; }), "ATE0V0\r", "7\r"},
        ResultCase{"BusyAsNoCarrierAtX2", with([](Options& o) { o.busyDials = 1; }), "ATE0V0X2\r", "3\r"},
        ResultCase{"NoAnswer", with([](Options& o) { o.failure = DialFailure::NoAnswer; }), "ATE0\r",
                   "\r\nNO ANSWER\r\n"},
        ResultCase{"NoCarrier", with([](Options& o) { o.failure = DialFailure::NoCarrier; }), "ATE0V0\r", "3\r"},
        ResultCase{"NoDialtone", with([](Options& o) { o.failure = DialFailure::NoDialtone; }), "ATE0V0\r", "6\r"},
        ResultCase{"NoDialtoneAsNoCarrierAtX3", with([](Options& o) { o.failure = DialFailure::NoDialtone; }),
                   "ATE0V0X3\r", "3\r"},
        ResultCase{"Error", with([](Options& o) { o.failure = DialFailure::Error; }), "ATE0V0\r", "4\r"},
        ResultCase{"Silent", with([](Options& o) { o.failure = DialFailure::Silent; }), "ATE0V0\r", ""}),
    [](const auto& test) { return std::string(test.param.name); });

// The semicolon returns to command mode after dialling, so even the host's number ends in OK and
// starts no session.
TEST(ModemDial, HostWithSemicolonStaysInCommandMode) {
    SimDriver d;
    d.numericQuiet();
    EXPECT_EQ(d.send("ATDT5551234;\r"), "0\r");
    EXPECT_EQ(d.sim.mode(), Mode::Command);
}

// With busyDials at 2, the first two host dials give 7 and the third connects.
TEST(ModemDial, BusyForTheFirstDialsThenConnect) {
    Options o;
    o.busyDials = 2;
    SimDriver d(o);
    d.numericQuiet();
    EXPECT_EQ(d.send("ATDT5551234\r"), "7\r");
    EXPECT_EQ(d.send("ATDT5551234\r"), "7\r");
    // A pager call in between does not use up a busy dial of the host.
    EXPECT_EQ(d.send("ATDT5551111;\r"), "0\r");
    EXPECT_EQ(d.send("ATDT5551234\r"), "1\r");
    EXPECT_EQ(d.sim.mode(), Mode::Online);
}

// A dial without a result must not leave the modem stuck in dialling.
TEST(ModemDial, SilentModemStillTakesCommands) {
    Options o;
    o.failure = DialFailure::Silent;
    SimDriver d(o);
    d.numericQuiet();
    EXPECT_EQ(d.send("ATDT5551234\r"), "");
    EXPECT_EQ(d.send("AT\r"), "0\r");
}

// Times are in microseconds on a clock the test moves. The dial is made at 0, so the result is due
// at 1,500,000: nothing one microsecond before, the code exactly then.
TEST(ModemDial, ResultComesAfterTheDelay) {
    Options o;
    o.replyDelay = 1'500'000;
    SimDriver d(o);
    d.numericQuiet();
    EXPECT_EQ(d.send("ATDT5551234\r"), "");
    EXPECT_EQ(d.sim.mode(), Mode::Dialling);
    // Must stop the test if empty, since the next line dereferences the value.
    ASSERT_TRUE(d.sim.nextDue().has_value());
    EXPECT_EQ(*d.sim.nextDue(), 1'500'000);
    EXPECT_EQ(d.at(1'499'999), "");
    EXPECT_EQ(d.at(1'500'000), "1\r");
    EXPECT_EQ(d.sim.mode(), Mode::Online);
}

// The CR is used up by the abort, which answers NO CARRIER as 3. Moving the clock past the due
// time of 1,000,000 shows that the pending connection was dropped with it.
TEST(ModemDial, CharacterDuringDialAbortsIt) {
    Options o;
    o.replyDelay = 1'000'000;
    SimDriver d(o);
    d.numericQuiet();
    EXPECT_EQ(d.send("ATDT5551234\r"), "");
    EXPECT_EQ(d.send("\r"), "3\r");
    EXPECT_EQ(d.sim.mode(), Mode::Command);
    EXPECT_EQ(d.at(2'000'000), "");  // the connection never comes
    EXPECT_FALSE(d.sawEvent(EventKind::CallStarted));
}

// The first CR ends the dial command; the second, from the same write, must reach the host, whose
// answer to it is "ID=".
TEST(ModemDial, RestOfTheReadGoesToTheHostOnceConnected) {
    SimDriver d;
    d.numericQuiet();
    EXPECT_EQ(d.send("ATDT5551234\r\r"), "1\rID=");
}

struct PagerCase {
    const char* line;
    PageType type;
    const char* pager;
    const char* text;
};

// The number ends at the commas and the digits after them are the text, without the closing '#'
// but with '*' kept. So "555-2222,,12*34#;" pages 5552222 with "12*34". With no digits after the
// number it is a tone page. The result is OK with or without the semicolon.
TEST(ModemDial, NumberOtherThanTheHostIsAPagerCall) {
    const PagerCase cases[] = {
        {"ATDT 5552222,,,12345#;\r", PageType::Numeric, "5552222", "12345"},
        {"ATDT555-2222,,12*34#;\r", PageType::Numeric, "5552222", "12*34"},
        {"ATDT5552222,,,,99\r", PageType::Numeric, "5552222", "99"},
        {"ATDP 5551111;\r", PageType::Tone, "5551111", ""},
    };
    for (const auto& c : cases) {
        SimDriver d;
        d.numericQuiet();
        EXPECT_EQ(d.send(c.line), "0\r") << c.line;
        EXPECT_EQ(d.sim.mode(), Mode::Command) << c.line;
        auto pages = d.pages();
        ASSERT_EQ(pages.size(), 1u) << c.line;
        EXPECT_EQ(pages[0].type, c.type) << c.line;
        EXPECT_EQ(pages[0].pager, c.pager) << c.line;
        EXPECT_EQ(pages[0].text, c.text) << c.line;
    }
}

// The bare "0" at the end shows that echo off and numeric results outlived the hang-up.
TEST(ModemDtr, DropEndsTheCallAndKeepsSettings) {
    SimDriver d;
    d.numericQuiet();
    ASSERT_EQ(d.send("ATDT5551234\r"), "1\r");
    d.dropDtr();
    EXPECT_EQ(d.sim.mode(), Mode::Command);
    EXPECT_TRUE(d.sawEvent(EventKind::CallEnded));
    EXPECT_EQ(d.send("AT\r"), "0\r");
}

// With &D0 the drop goes unnoticed and the host still answers a CR. With &D3 it also resets the
// modem, so the next AT is echoed and answered in words.
TEST(ModemDtr, IgnoredWithD0AndResetWithD3) {
    SimDriver keep;
    keep.numericQuiet();
    keep.send("AT&D0\r");
    ASSERT_EQ(keep.send("ATDT5551234\r"), "1\r");
    keep.dropDtr();
    EXPECT_EQ(keep.sim.mode(), Mode::Online);
    EXPECT_EQ(keep.send("\r"), "ID=");

    SimDriver reset;
    reset.numericQuiet();
    reset.send("AT&D3\r");
    ASSERT_EQ(reset.send("ATDT5551234\r"), "1\r");
    reset.dropDtr();
    EXPECT_EQ(reset.sim.mode(), Mode::Command);
    EXPECT_EQ(reset.send("AT\r"), "AT\r\r\nOK\r\n");
}

// Dropping DTR while the dial is pending cancels it: neither a result nor a connection appears
// long after the due time of 1,000,000.
TEST(ModemDtr, DropDiscardsADelayedResult) {
    Options o;
    o.replyDelay = 1'000'000;
    SimDriver d(o);
    d.numericQuiet();
    d.send("ATDT5551234\r");
    d.dropDtr();
    EXPECT_EQ(d.at(5'000'000), "");
    EXPECT_EQ(d.sim.mode(), Mode::Command);
}

}  // namespace
}  // namespace pagersim
