// The SNPP server session: greeting, levels 1 and 2, the scenarios, line
// handling; and the command line of the listening modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.hpp"
#include "snpp_server.hpp"

namespace pagersim {
namespace {

// Sends each line (CR LF added) and gives the replies, one string per line sent.
std::vector<std::string> converse(SnppSession& s, const std::vector<std::string>& lines,
                                  std::vector<Page>* accepted = nullptr) {
    std::vector<std::string> replies;
    for (const std::string& line : lines) {
        SessionReply r = s.receive(line + "\r\n");
        replies.push_back(r.bytes);
        if (accepted) accepted->insert(accepted->end(), r.accepted.begin(), r.accepted.end());
    }
    return replies;
}

TEST(SnppSession, ALevelOneTransactionRecordsOnePagePerPager) {
    SnppSession s({});
    EXPECT_EQ(s.greeting(), "220 pagersim SNPP server ready\r\n");
    std::vector<Page> pages;
    EXPECT_EQ(converse(s, {"PAGE 5551234", "page 5559999 pin", "MESS Server db1 is down", "SEND"}, &pages),
              (std::vector<std::string>{"250 Pager ID Accepted\r\n", "250 Pager ID Accepted\r\n", "250 Message OK\r\n",
                                        "250 Message Sent Successfully\r\n"}));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].pager, "5551234");
    EXPECT_EQ(pages[1].pager, "5559999");
    EXPECT_EQ(pages[1].text, "Server db1 is down");
    EXPECT_EQ(pages[1].carrier, Carrier::Snpp);
    // SEND began a new transaction.
    EXPECT_EQ(converse(s, {"SEND"}), std::vector<std::string>{"503 Error, Pager ID needed\r\n"});
}

TEST(SnppSession, EachCommandGetsItsReply) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> replies;
        int pages;
    };
    const Case cases[] = {
        {"data is dot-unstuffed and keeps its line breaks",
         {"PAGE 1", "DATA", "first", "..dot", ".", "SEND"},
         {"250 Pager ID Accepted\r\n", "354 Begin Input; End with <CRLF>'.'<CRLF>\r\n", "", "", "250 Message OK\r\n",
          "250 Message Sent Successfully\r\n"},
         1},
        {"blank data",
         {"DATA", "."},
         {"354 Begin Input; End with <CRLF>'.'<CRLF>\r\n", "550 Error, Blank Message\r\n"},
         0},
        {"a second message",
         {"MESS a", "MESS b", "DATA"},
         {"250 Message OK\r\n", "503 ERROR, Message Already Entered\r\n", "503 ERROR, Message Already Entered\r\n"},
         0},
        {"empty message", {"MESS"}, {"550 ERROR, Invalid Message\r\n"}, 0},
        {"send without a message",
         {"PAGE 1", "SEND"},
         {"250 Pager ID Accepted\r\n", "503 Error, Pager ID or Message Incomplete\r\n"},
         0},
        {"reset",
         {"PAGE 1", "MESS x", "RESE", "SEND"},
         {"250 Pager ID Accepted\r\n", "250 Message OK\r\n", "250 RESET OK\r\n", "503 Error, Pager ID needed\r\n"},
         0},
        {"help: 214 lines then 250",
         {"HELP"},
         {"214 Level 1: PAGEr <pager ID>, MESSage <text>, RESEt, SEND, QUIT, HELP\r\n"
          "214 Level 2: DATA, LOGIn <id> [password], LEVEl, ALERt, CALLerid, SUBJect\r\n"
          "250 End of Help Information\r\n"},
         0},
        {"level 2 login and options",
         {"LOGI desk s3cret", "LOGI", "LEVEl 3", "SUBJect x", "CALLerid y", "ALER 1"},
         {"250 Login Accepted\r\n", "550 Error, Invalid Login\r\n", "250 OK\r\n", "250 OK\r\n", "250 OK\r\n",
          "250 OK\r\n"},
         0},
        {"full command words",
         {"PAGER 1", "MESSAGE hi", "SEND"},
         {"250 Pager ID Accepted\r\n", "250 Message OK\r\n", "250 Message Sent Successfully\r\n"},
         1},
        {"unknown and level 3",
         {"FROB", "2WAY", "HOLD 0101010000"},
         {"500 Command Not Implemented, Try Again\r\n", "500 Command Not Implemented, Try Again\r\n",
          "500 Command Not Implemented, Try Again\r\n"},
         0},
        {"an empty page id", {"PAGE"}, {"550 Error, Invalid Pager ID\r\n"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnppSession s({});
        std::vector<Page> pages;
        EXPECT_EQ(converse(s, c.lines, &pages), c.replies);
        EXPECT_EQ(static_cast<int>(pages.size()), c.pages);
        if (c.lines.size() > 1 && c.lines[1] == "DATA" && !pages.empty()) {
            EXPECT_EQ(pages[0].text, "first\n.dot");
        }
    }
}

TEST(SnppSession, ScenariosRefuseFailAndGreetWithHelpLines) {
    SnppSession s({{"5550000"}, {"5559999"}, 2});
    EXPECT_EQ(s.greeting(),
              "214 pagersim notice 1 of 2\r\n214 pagersim notice 2 of 2\r\n250 pagersim SNPP server ready\r\n");
    std::vector<Page> pages;
    EXPECT_EQ(
        converse(s, {"PAGE 5550000", "PAGE 5559999", "MESS x", "SEND", "RESE", "PAGE 1", "MESS y", "SEND"}, &pages),
        (std::vector<std::string>{"550 Error, Invalid Pager ID\r\n", "250 Pager ID Accepted\r\n", "250 Message OK\r\n",
                                  "554 Error, failed\r\n", "250 RESET OK\r\n", "250 Pager ID Accepted\r\n",
                                  "250 Message OK\r\n", "250 Message Sent Successfully\r\n"}));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].pager, "1");
}

TEST(SnppSession, LinesArriveInPiecesEndInLfAloneAndStopAtQuit) {
    SnppSession s({});
    EXPECT_EQ(s.receive("PA").bytes, "");
    EXPECT_EQ(s.receive("GE 12\r").bytes, "");
    EXPECT_EQ(s.receive("\nMESS hi\nSEND\r\n").bytes, "250 Pager ID Accepted\r\n250 Message OK\r\n"
                                                      "250 Message Sent Successfully\r\n");
    const SessionReply quit = s.receive("QUIT\r\nPAGE 1\r\n");
    EXPECT_EQ(quit.bytes, "221 OK, Goodbye\r\n");  // nothing after QUIT is read
    EXPECT_TRUE(quit.close);
}

TEST(SnppSession, AnOverlongLineIsAnsweredOnceAndTheNextLineIsReadAsNew) {
    SnppSession s({});
    const std::string longLine = "MESS " + std::string(600, 'x');
    EXPECT_EQ(s.receive(longLine.substr(0, 300)).bytes, "");
    EXPECT_EQ(s.receive(longLine.substr(300) + "\r\nPAGE 1\r\n").bytes,
              "500 Error, line too long\r\n250 Pager ID Accepted\r\n");
    // 510 characters and CR LF still fit.
    EXPECT_EQ(s.receive("MESS " + std::string(505, 'y') + "\r\n").bytes, "250 Message OK\r\n");
}

TEST(ListenOptions, AddressesAndScenariosAreRead) {
    const ParseResult r = parseCommandLine({"--snpp-listen", "127.0.0.1:0", "--snpp-listen=[::1]:444", "--tap-listen",
                                            ":64250", "--fail", "555", "--greeting-lines", "3", "--close-mid-page",
                                            "--no-reply", "--endless-reply", "--refuse", "777"});
    ASSERT_EQ(r.error, "");
    const ListenOptions& l = r.config.listen;
    ASSERT_EQ(l.snpp.size(), 2u);
    EXPECT_EQ(l.snpp[0].host, "127.0.0.1");
    EXPECT_EQ(l.snpp[0].port, 0);
    EXPECT_EQ(l.snpp[1].host, "::1");
    EXPECT_EQ(l.snpp[1].port, 444);
    ASSERT_EQ(l.tap.size(), 1u);
    EXPECT_EQ(l.tap[0].host, "");
    EXPECT_EQ(l.tap[0].port, 64250);
    EXPECT_EQ(l.failed.count("555"), 1u);
    EXPECT_EQ(l.greetingHelpLines, 3);
    EXPECT_TRUE(l.closeMidPage && l.noReply && l.endlessReply);
    EXPECT_EQ(r.config.sim.host.refused.count("777"), 1u);

    struct Bad {
        std::vector<std::string> args;
        const char* error;
    };
    const Bad bad[] = {
        {{"--snpp-listen", "444"}, "--snpp-listen: needs ADDR:PORT"},
        {{"--tap-listen", "::1:444"}, "--tap-listen: needs ADDR:PORT"},
        {{"--tap-listen", "h:70000"}, "--tap-listen: needs ADDR:PORT"},
        {{"--snpp-listen"}, "--snpp-listen: needs ADDR:PORT"},
        {{"--greeting-lines", "0", "--snpp-listen", "h:1"}, "--greeting-lines: needs a number from 1 to 1000"},
        {{"--fail", "1", "--tap-listen", "h:1"}, "--fail and --greeting-lines need --snpp-listen"},
        {{"--no-reply"}, "--close-mid-page, --no-reply and --endless-reply need --snpp-listen or --tap-listen"},
        {{"--endless-reply=yes", "--tap-listen", "h:1"}, "--endless-reply: unknown option"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.args[0]);
        EXPECT_EQ(parseCommandLine(b.args).error.rfind(b.error, 0), 0u) << parseCommandLine(b.args).error;
    }
    const std::string help = usageText();
    for (const char* opt : {"--snpp-listen", "--tap-listen", "--fail", "--greeting-lines", "--close-mid-page",
                            "--no-reply", "--endless-reply"})
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
}

}  // namespace
}  // namespace pagersim
