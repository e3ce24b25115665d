// The command line: the full-screen program, send with its options and
// recipients, help and version, and the mistakes that are usage errors.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace {

// One command line without the program's name, and what parsing it must give.
struct Case {
    std::vector<std::string> args;
    Command command;
    // Defaults to empty so that cases for other commands can leave it out; it is compared for send
    // alone.
    std::vector<std::string> recipients = {};
};

}  // namespace

TEST(CommandLineTest, TheCommandAndItsRecipients)
{
    // Options and recipients may be mixed, so -q between two names does not end the list. After
    // "--" everything is a recipient, even "-odd" and "--split", and a lone "-" counts as a name.
    // Help wins over sending even when a recipient came first.
    const Case cases[] = {
        {{}, Command::fullScreen},
        {{"--trace", "line.log"}, Command::fullScreen},
        {{"--help"}, Command::help},
        {{"-h"}, Command::help},
        {{"--version"}, Command::version},
        {{"send", "--help"}, Command::sendHelp},
        {{"send", "ann", "--help"}, Command::sendHelp},
        {{"send", "lee", "Bob Ray", "555-0003"}, Command::send, {"lee", "Bob Ray", "555-0003"}},
        {{"send", "-m", "hi", "oncall", "-q", "all"}, Command::send, {"oncall", "all"}},
        {{"send", "--", "-odd", "--split"}, Command::send, {"-odd", "--split"}},
        {{"send", "-"}, Command::send, {"-"}},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        EXPECT_EQ(line.command, c.command) << testing::PrintToString(c.args) << ": " << line.error;
        if (c.command == Command::send) {
            EXPECT_EQ(line.recipients, c.recipients) << testing::PrintToString(c.args);
        }
    }
}

TEST(CommandLineTest, SendOptionsTakeTheirValues)
{
    // The recipient stands between two options, and -m takes its value after it: "ann" must not be
    // read as message text, nor "Boiler 2 down" as a recipient.
    const CommandLine line = parseCommandLine({"send", "-d", "/srv/pager", "-f", "Alarm panel", "-q", "--split",
                                               "--wait", "30", "--trace", "t.log", "ann", "-m", "Boiler 2 down"});
    // Stops here if parsing failed, with the parser's own message, since the field checks below
    // would then only add noise.
    ASSERT_EQ(line.command, Command::send) << line.error;
    EXPECT_EQ(line.directory, "/srv/pager");
    EXPECT_EQ(line.fromText, "Alarm panel");
    EXPECT_TRUE(line.quiet);
    EXPECT_TRUE(line.split);
    EXPECT_EQ(line.waitSeconds, 30);
    EXPECT_EQ(line.traceFile, "t.log");
    EXPECT_TRUE(line.textGiven);
    EXPECT_EQ(line.text, "Boiler 2 down");
    EXPECT_EQ(line.recipients, std::vector<std::string>{"ann"});

    // The same options with the value attached by "=". Nothing after the sign is still a value, so
    // --message= must not swallow "ann" as its text.
    const CommandLine attached = parseCommandLine({"send", "--wait=7", "--trace=x.log", "--message=", "ann"});
    ASSERT_EQ(attached.command, Command::send) << attached.error;
    EXPECT_EQ(attached.waitSeconds, 7);
    EXPECT_EQ(attached.traceFile, "x.log");
    EXPECT_TRUE(attached.textGiven);  // an empty message given on purpose
    EXPECT_EQ(attached.text, "");

    EXPECT_EQ(parseCommandLine({"send", "--via", "office", "ann"}).via, "office");
    EXPECT_EQ(parseCommandLine({"send", "--via=office", "ann"}).via, "office");
    const CommandLine carriers = parseCommandLine({"carriers", "-d", "/srv/pager"});
    EXPECT_EQ(carriers.command, Command::carriers);
    EXPECT_EQ(carriers.directory, "/srv/pager");
    EXPECT_EQ(parseCommandLine({"carriers"}).command, Command::carriers);

    // With no message option textGiven stays false, while --message= above sets it: this flag
    // keeps a message left out apart from an empty one.
    const CommandLine fromStdin = parseCommandLine({"send", "ann"});
    EXPECT_FALSE(fromStdin.textGiven);
    EXPECT_EQ(fromStdin.waitSeconds, 0);
    EXPECT_FALSE(fromStdin.quiet);
}

TEST(CommandLineTest, ServeCollectsItsRepeatedOptions)
{
    // --listen comes once with a separate value and once attached, and both must land in the same
    // list in the order given. The colons inside [::1]:444 stay part of the value.
    const CommandLine line =
        parseCommandLine({"serve", "-d", "/srv/qb", "--listen", "127.0.0.1:1444", "--listen=[::1]:444", "--allow",
                          "192.0.2.0/24", "--passwords", "pw", "--trace=t"});
    EXPECT_EQ(line.command, Command::serve);
    EXPECT_EQ(line.directory, "/srv/qb");
    EXPECT_EQ(line.serve.listen, (std::vector<std::string>{"127.0.0.1:1444", "[::1]:444"}));
    EXPECT_EQ(line.serve.allow, std::vector<std::string>{"192.0.2.0/24"});
    EXPECT_EQ(line.serve.passwords, "pw");
    EXPECT_EQ(line.traceFile, "t");
    EXPECT_TRUE(parseCommandLine({"serve", "--list"}).serve.list);
    // The job to cancel is kept as text, not turned into a number here.
    EXPECT_EQ(parseCommandLine({"serve", "--cancel", "12"}).serve.cancel, "12");
    EXPECT_EQ(parseCommandLine({"serve", "--help"}).command, Command::serveHelp);
}

TEST(CommandLineTest, MistakesAreUsageErrorsThatSayWhat)
{
    // Each case holds only a fragment of the expected message, usually the offending word, so the
    // rest of the wording is free to change. For --wait a word, a negative number and 86401 are
    // all refused and quoted back: "-1" is taken as the option's value, not as an unknown option.
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"send"}, "at least one recipient"},
        {{"send", "-m", "hi"}, "at least one recipient"},
        {{"send", "ann", "-m"}, "-m needs a value"},
        {{"send", "ann", "--wait"}, "--wait needs a value"},
        {{"send", "--wait", "soon", "ann"}, "\"soon\""},
        {{"send", "--wait", "-1", "ann"}, "\"-1\""},
        {{"send", "--wait", "86401", "ann"}, "\"86401\""},
        {{"send", "-x", "ann"}, "unknown option -x"},
        {{"page", "ann"}, "unknown argument page"},
        {{"--trace"}, "--trace needs a value"},
        {{"send", "ann", "--via"}, "--via needs a value"},
        {{"carriers", "-d"}, "-d needs a value"},
        {{"carriers", "-q"}, "unknown argument -q to carriers"},
        {{"serve", "--listen"}, "--listen needs a value"},
        {{"serve", "--port", "444"}, "unknown serve option --port"},
        {{"serve", "--list", "--cancel", "3"}, "not both"},
    };
    for (const auto& c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        EXPECT_EQ(line.command, Command::usageError) << testing::PrintToString(c.args);
        EXPECT_NE(line.error.find(c.said), std::string::npos) << testing::PrintToString(c.args) << ": " << line.error;
    }
}

TEST(CommandLineTest, TheFromLineTakesWhatTheFromFieldTakes)
{
    // Blank to z is accepted, and anything outside is reported by its hex value and its position
    // counted from 1. Only the first bad byte is named: in "Ops\r\n" that is 0Dh at 4, not the 0Ah
    // after it. The last case has 21 characters, all of them allowed, so it fails on length alone.
    const struct {
        const char* name;
        // A std::string rather than a plain pointer, because the NUL case needs its explicit
        // length of 3; as a C string it would end after "a" and be accepted.
        std::string from;
        const char* said;  // nullptr: taken as it is
    } cases[] = {
        {"blank to z, twenty of them", " !09:@AZ[`az Panel20", nullptr},
        {"empty", "", nullptr},
        {"a CR LF forging a log record", "Ops\r\nDec 25 forged", "byte 0Dh at 4"},
        {"a line feed alone", "Ops\nx", "byte 0Ah at 4"},
        {"a tab", "a\tb", "byte 09h at 2"},
        {"a brace past z", "{ops}", "byte 7Bh at 1"},
        {"a tilde", "ops~", "byte 7Eh at 4"},
        {"DEL", "ops\x7F", "byte 7Fh at 4"},
        {"UTF-8", "caf\xC3\xA9", "byte C3h at 4"},
        {"a NUL", std::string("a\0b", 3), "byte 00h at 2"},
        {"twenty-one characters", "A From line too long!", "at most 20 characters"},
    };
    for (const auto& c : cases) {
        // Traces the case's name and not its text, which may hold control characters.
        SCOPED_TRACE(c.name);
        const CommandLine line = parseCommandLine({"send", "-f", c.from, "ann"});
        if (!c.said) {
            EXPECT_EQ(line.command, Command::send) << line.error;
            // Taken unchanged: the leading blank of the first case is not trimmed, and an empty
            // From line stays empty.
            EXPECT_EQ(line.fromText, c.from);
            continue;
        }
        EXPECT_EQ(line.command, Command::usageError);
        EXPECT_NE(line.error.find(c.said), std::string::npos) << line.error;
    }
}
