// Page records, trace text and the command line.
#include <gtest/gtest.h>

#include "options.hpp"
#include "text.hpp"

namespace pagersim {
namespace {

TEST(PageRecord, OneJsonLinePerPage) {
    Page p{PageType::Numeric, "5552222", "12345"};
    EXPECT_EQ(
        pageRecordJson(p, "2024-01-02T03:04:05.678Z"),
        R"({"pager":"5552222","text":"12345","type":"numeric","carrier":"modem","time":"2024-01-02T03:04:05.678Z"})");
    p.carrier = Carrier::Snpp;
    EXPECT_NE(pageRecordJson(p, "t").find(R"("carrier":"snpp")"), std::string::npos);
    p.carrier = Carrier::Tap;
    EXPECT_NE(pageRecordJson(p, "t").find(R"("carrier":"tap")"), std::string::npos);
    p.type = PageType::Tone;
    EXPECT_NE(pageRecordJson(p, "t").find(R"("type":"tone")"), std::string::npos);
    p.type = PageType::Alpha;
    EXPECT_NE(pageRecordJson(p, "t").find(R"("type":"alpha")"), std::string::npos);
}

TEST(PageRecord, TextIsEscaped) {
    struct Case {
        std::string in;
        const char* out;
    };
    const Case cases[] = {
        {"plain text", R"("plain text")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"a\rb\nc\td", R"("a\rb\nc\td")"},
        {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
        {"esc\x1b[p", R"("esc\u001b[p")"},
        {"caf\xe9 \x7f", R"("caf\u00e9 \u007f")"},
        {"", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonString(c.in), c.out) << describeBytes(c.in);
}

TEST(TraceText, ControlCharactersAreNamed) {
    EXPECT_EQ(describeBytes("\x02"
                            "123\rABC\r\x03"
                            "17;\r"),
              "<STX>123<CR>ABC<CR><ETX>17;<CR>");
    EXPECT_EQ(describeBytes("\x06\r\x15\r\x1e\r\x1b\x04\r\x07\n"), "<ACK><CR><NAK><CR><RS><CR><ESC><EOT><CR><BEL><LF>");
    EXPECT_EQ(describeBytes(std::string("\0\xff", 2)), "<NUL><xFF>");
}

TEST(CommandLineOptions, ValuesReachTheirSettings) {
    // clang-format off
    auto r = parseCommandLine({"--link", "/tmp/x/COM2", "--host-number", "555-9876", "--busy", "2", "--nak=3",
                               "--refuse", "111", "--refuse", "222", "--disconnect-after", "4", "--delay", "250",
                               "--banner", "HELLO", "--noise", "--improper-logon", "--connect-code", "10",
                               "--record", "pages.jsonl", "--trace", "--pace", "--baud", "1200", "--status-lines",
                               "--numeric", "--reset-keeps-ev"});
    // clang-format on
    ASSERT_EQ(r.error, "");
    const Config& c = r.config;
    EXPECT_EQ(c.link, "/tmp/x/COM2");
    EXPECT_EQ(c.sim.hostNumber, "555-9876");
    EXPECT_EQ(c.sim.busyDials, 2);
    EXPECT_EQ(c.sim.host.nakBlocks, 3);
    EXPECT_EQ(c.sim.host.refused, (std::set<std::string>{"111", "222"}));
    EXPECT_EQ(c.sim.host.disconnectAfter, 4);
    EXPECT_EQ(c.sim.replyDelay, 250'000);
    EXPECT_EQ(c.sim.host.banner, "HELLO");
    EXPECT_TRUE(c.sim.host.noise);
    EXPECT_TRUE(c.sim.host.improperLogon);
    EXPECT_TRUE(c.sim.host.statusLines);
    EXPECT_TRUE(c.sim.numericResults);
    EXPECT_TRUE(c.sim.resetKeepsEchoAndForm);
    EXPECT_EQ(c.sim.connectResult, Result::Connect2400);
    EXPECT_EQ(c.recordFile, "pages.jsonl");
    EXPECT_TRUE(c.trace);
    EXPECT_TRUE(c.pace);
    EXPECT_EQ(c.baud, 1200);
    EXPECT_FALSE(c.help);
}

TEST(CommandLineOptions, DefaultsAndFailureScenarios) {
    auto none = parseCommandLine({});
    ASSERT_EQ(none.error, "");
    EXPECT_EQ(none.config.link, "./COM1");
    EXPECT_EQ(none.config.sim.hostNumber, "5551234");
    EXPECT_EQ(none.config.sim.failure, DialFailure::None);
    EXPECT_FALSE(none.config.sim.host.disconnectAfter.has_value());
    EXPECT_FALSE(none.config.pace);
    EXPECT_FALSE(none.config.sim.numericResults);
    EXPECT_FALSE(none.config.sim.resetKeepsEchoAndForm);

    const std::pair<const char*, DialFailure> failures[] = {
        {"--no-answer", DialFailure::NoAnswer},     {"--no-carrier", DialFailure::NoCarrier},
        {"--no-dialtone", DialFailure::NoDialtone}, {"--error", DialFailure::Error},
        {"--silent", DialFailure::Silent},
    };
    for (const auto& [flag, failure] : failures) {
        auto r = parseCommandLine({flag});
        ASSERT_EQ(r.error, "") << flag;
        EXPECT_EQ(r.config.sim.failure, failure) << flag;
    }
}

TEST(CommandLineOptions, BadCommandLinesAreRejected) {
    const std::vector<std::vector<std::string>> bad = {
        {"--busy"},      {"--busy", "x"},          {"--busy", "-1"}, {"--delay", "1.5"}, {"--connect-code", "2"},
        {"--baud", "0"}, {"--host-number", "abc"}, {"--frobnicate"}, {"--trace=yes"},    {"--link"},
        {"--numeric=1"}, {"--reset-keeps-ev=1"},
    };
    for (const auto& args : bad) EXPECT_NE(parseCommandLine(args).error, "") << args[0];
}

TEST(CommandLineOptions, HelpListsEveryOption) {
    const std::string help = usageText();
    // clang-format off
    for (const char* opt : {"--link", "--device", "--pace", "--baud", "--host-number", "--connect-code", "--busy",
                            "--no-answer", "--no-carrier", "--no-dialtone", "--error", "--silent", "--delay",
                            "--banner", "--noise", "--improper-logon", "--nak", "--refuse", "--disconnect-after",
                            "--status-lines", "--numeric", "--reset-keeps-ev", "--record", "--trace", "--help"})
        // clang-format on
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
    EXPECT_TRUE(parseCommandLine({"--help"}).config.help);
}

}  // namespace
}  // namespace pagersim
