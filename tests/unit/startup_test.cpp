/*
 * Runs the whole program from its entry without a terminal and checks what it leaves on the
 * screen, in its files and in its global state. Keys are queued first, then start() runs the
 * program until it returns or, with the keys used up, is stopped; the screen cells and files are
 * looked at after that. A NAME.IDX written before the start skips the owner questions, and two
 * more keys, "ab", lead through the opening pages to the main screen. Settings, screen and clock
 * state are shared globals, so a test that starts more than once resets them in between.
 */
#include "app/main_loop.h"
#include "app/startup.h"
#include "common/settings_record.h"
#include "harness.h"
#include "output/owner_header.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "screen/clock.h"
#include "screen/header_rows.h"
#include "screen/screen.h"
#include <sys/stat.h>

namespace {
// The owner's five answers as NAME.IDX holds them, each ended by CR LF. It serves both as the file
// expected from the questions and as the file given to tests that skip them.
const std::string ownerLines = "Pat Smith\r\nAcme Paging\r\n1 Main St\r\nSpringfield, IL 62701\r\n555-1234\r\n";
}

class Startup : public HeadlessTest {
protected:
    // Runs the program from its entry; true when it ended by itself.
    bool start()
    {
        // The result is set only if programEntry() returns; when the run is stopped for want of
        // keys it keeps its old value, so it means something only after start() gave true.
        return run([&] { result = programEntry(); });
    }
    int result = 0;
};

TEST_F(Startup, FirstRunAsksForTheOwnerAndWritesNameIdx)
{
    type("Pat Smith\rAcme Paging\r1 Main St\rSpringfield, IL 62701\r555-1234\r" + keys::Up + keys::Enter);
    EXPECT_FALSE(start());  // through the settings form to the add-user screen
    EXPECT_EQ(readFile("NAME.IDX"), ownerLines);
    EXPECT_TRUE(exists("COMM.IDX"));
    EXPECT_EQ(textAt(1, 34, 11), "ADDING USER");
    EXPECT_STREQ(settings.foregroundName, "WHITE");
    EXPECT_STREQ(settings.backgroundName, "BLUE");
}

TEST_F(Startup, TheFivePromptsInOrder)
{
    const char* prompts[] = {"Enter Your Name:", "Enter Your Company Name:", "Enter Address:",
                             "Enter City, State and Zip Code:", "Enter Phone Number:"};
    std::string typed;
    // Each round answers one question more than the last and stops at the next one. Round i has i
    // answers typed, so its prompt stands on row 1 + 2 * i: rows 1, 3, 5, 7 and 9.
    for (int i = 0; i < 5; ++i) {
        resetProgramState();
        std::remove("NAME.IDX");
        type(typed);
        EXPECT_FALSE(start());
        EXPECT_EQ(textAt(1 + 2 * i, 0, static_cast<int>(std::string(prompts[i]).size())), prompts[i]) << i;
        EXPECT_EQ(video.cursorRow, 1 + 2 * i);
        EXPECT_EQ(video.cursorCol, 32);
        typed += "x\r";
    }
}

TEST_F(Startup, NameIdxIsWrittenOnlyAfterTheLastAnswer)
{
    // A start cut short among the questions (the keys run out, as when the
    // terminal closes) leaves no NAME.IDX, so the next start asks again.
    const char* answers[] = {"Pat Smith\r", "Acme Paging\r", "1 Main St\r", "Springfield, IL 62701\r", "555-1234\r"};
    std::string typed;
    for (const char* answer : answers) {
        resetProgramState();
        // The last answer is left without its Enter, so the run stops in the middle of a question.
        type(typed + "Pat");
        EXPECT_FALSE(start());
        EXPECT_FALSE(exists("NAME.IDX")) << typed;
        typed += answer;
    }
    resetProgramState();
    type(typed);
    EXPECT_FALSE(start());  // on to the settings form
    EXPECT_EQ(readFile("NAME.IDX"), ownerLines);
    EXPECT_EQ(textAt(6, 2, 9), "BAUD RATE");
}

// The main screen shows six owner lines at most; a printout has every one.
TEST_F(Startup, TheScreenShowsAtMostSixHeaderLinesAndAPrintoutEvery)
{
    std::string sevenLines, tenLines;
    for (int i = 1; i <= 10; ++i) (i <= 7 ? sevenLines : tenLines) += "Line " + std::to_string(i) + "\r\n";
    tenLines = sevenLines + tenLines;
    const struct {
        const char* name;
        std::string file;
        int shown;
        int printed;  // lines of the printout
        const char* first;
        const char* last;  // of the printout
    } cases[] = {
        {"five owner lines", ownerLines, 5, 5, "Pat Smith", "555-1234"},
        {"seven lines", sevenLines, 6, 7, "Line 1", "Line 7"},
        {"ten lines", tenLines, 6, 10, "Line 1", "Line 10"},
        // On the screen each piece of 78 characters is a row; the printout
        // writes the pieces one after the other, on one line.
        {"a line of 5000 characters", std::string(5000, 'x') + "\r\n" + ownerLines, 6, 1 + 5, "xxxxxxxxxx", "555-1234"},
        {"empty lines", "\r\n\r\nPat Smith\r\n\r\n", 1, 1, "Pat Smith", "Pat Smith"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows of the case before would otherwise remain and fail the check that nothing
        // stands below the header.
        clearScreen();
        writeFile("NAME.IDX", c.file);
        // The return value is the number of rows used, counted from row 1. The 5000 characters
        // would need 65 rows of 78, so the limit of six cuts them off and no owner line is seen;
        // the printout still has that line and the five after it.
        EXPECT_EQ(printOwnerHeader(1), c.shown);
        EXPECT_NE(trimmedRow(1).find(c.first), std::string::npos);
        EXPECT_NE(trimmedRow(c.shown), "");
        for (int r = c.shown + 1; r < 25; ++r) EXPECT_EQ(trimmedRow(r), "") << "row " << r;

        std::string printout;
        printOwnerHeader(printout);
        const std::vector<std::string> lines = splitLines(printout);
        ASSERT_EQ(lines.size(), static_cast<size_t>(c.printed) + 1);  // after the printout's first line end
        EXPECT_EQ(lines[0], "");
        EXPECT_NE(lines[1].find(c.first), std::string::npos);
        EXPECT_NE(lines.back().find(c.last), std::string::npos);
    }
}

TEST_F(Startup, TitleBoxStaysFiveSecondsThenTheWelcomePages)
{
    writeFile("NAME.IDX", ownerLines);
    machine.typeAfter(4900, "");
    EXPECT_FALSE(start());  // stops at the first welcome page
    EXPECT_GE(machine.nowMs, 5000);
    EXPECT_EQ(trimmedRow(24), "Strike any key to continue ...");
}

TEST_F(Startup, TitleBoxLayout)
{
    showTitleBox();
    EXPECT_EQ(videoCell(8, 26).ch, 0xC9);
    EXPECT_EQ(videoCell(8, 52).ch, 0xBB);
    EXPECT_EQ(videoCell(16, 26).ch, 0xC8);
    EXPECT_EQ(videoCell(16, 52).ch, 0xBC);
    EXPECT_EQ(textAt(9, 27, 25), "        QUILLBEAM        ");
}

TEST_F(Startup, MainScreenShowsTheHeaderClockAndKeyBar)
{
    writeFile("NAME.IDX", ownerLines);
    type("a");
    typeAfter(5000, "b");
    machine.idleLimitMs = 2500;
    EXPECT_FALSE(start());
    EXPECT_EQ(textAt(1, 35, 9), "Pat Smith");  // (80 - 10) / 2
    // The line is centred with a blank on each side: 21 characters become 23, and (80 - 23) / 2
    // gives column 28.
    EXPECT_EQ(textAt(4, 28, 23), " Springfield, IL 62701 ");
    // Five owner lines fill rows 1 to 5, so the header ends at row 6. The date stands on that row,
    // the time on the one below, and the message area starts two rows after the header's end; with
    // an empty name file the same sum gives 1 and 3.
    EXPECT_EQ(screenState.headerEndRow, 6);
    EXPECT_EQ(screenState.messageAreaTop, 8);
    EXPECT_EQ(row(6).substr(50, 17), "December 16, 2026");
    EXPECT_EQ(row(7).substr(50, 11), "9:30:07 AM ");
    EXPECT_EQ(videoCell(0, 0).ch, 0xC9);
    EXPECT_EQ(textAt(23, 50, 3), "Dos");
    EXPECT_EQ(clockState.heldStill, 0);
}

TEST_F(Startup, TheClockRunsOnTheMainScreen)
{
    writeFile("NAME.IDX", ownerLines);
    type("ab");
    machine.idleLimitMs = 1500;
    EXPECT_FALSE(start());
    const std::string first = row(7).substr(50, 12);
    machine.idleLimitMs = 4000;
    // Goes back into the main loop on the screen the first run left, with a longer idle limit so
    // that the clock has time to move on.
    EXPECT_FALSE(run([] { mainLoop(); }));
    EXPECT_NE(row(7).substr(50, 12), first);
}

TEST_F(Startup, DateFormatDdMmYy)
{
    writeFile("NAME.IDX", ownerLines);
    writeFile("COMM.IDX",
              "  300 7 1 EVEN Com1  TONE 2 55 3 30 3 4 White Red Yes No 31 0 1 1 0 PAGER C: \x80  LPT1 LPT1");
    type("ab");
    EXPECT_FALSE(start());
    EXPECT_EQ(row(6).substr(50, 16), "16 December 2026");
    EXPECT_EQ(row(7).substr(50, 5), "9:30:");
}

TEST_F(Startup, F6LeavesWithResultOneAndNothingOpen)
{
    writeFile("NAME.IDX", ownerLines);
    type("ab" + keys::F6);
    EXPECT_TRUE(start());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(openFileCount(), 0);
    EXPECT_EQ(clockState.tickHookInstalled, 0);
}

TEST_F(Startup, LettersDoNothingOnTheMainMenu)
{
    writeFile("NAME.IDX", ownerLines);
    type("ab"
         "xyz\r" +
         keys::F6);
    EXPECT_TRUE(start());
    EXPECT_EQ(machine.beeps, 0);
}

TEST_F(Startup, AnArrowBeepsAndRepaints)
{
    writeFile("NAME.IDX", ownerLines);
    type("ab");
    EXPECT_FALSE(start());
    // Text put on the status row, so that finding the row empty afterwards proves the repaint
    // reached it.
    status("scribble");
    EXPECT_TRUE(runMainCommand(0x48));
    EXPECT_EQ(machine.beeps, 1);
    EXPECT_EQ(trimmedRow(24), "");
    EXPECT_EQ(textAt(1, 35, 9), "Pat Smith");
    EXPECT_EQ(videoCell(21, 79).ch, 0xBC);
}

TEST_F(Startup, AnEmptyNameFileGivesAHeaderOfNoLines)
{
    writeFile("NAME.IDX", "");
    type("ab");
    EXPECT_FALSE(start());
    EXPECT_EQ(screenState.messageAreaTop, 3);
    EXPECT_EQ(screenState.headerEndRow, 1);
    EXPECT_EQ(row(1).substr(50, 8), "December");
}

TEST_F(Startup, UnreadableNameFileIsReported)
{
    ::mkdir("NAME.IDX", 0755);  // present, yet no file can be read from it
    type("ab");
    EXPECT_FALSE(start());
    EXPECT_EQ(trimmedRow(24), "Can not open name file");
}

TEST_F(Startup, UsersMenuExitRestoresTheClock)
{
    writeFile("NAME.IDX", ownerLines);
    type("ab" + keys::F2);
    int16_t suppressedInMenu = 0;
    // Called while the program is still inside the users menu, the only moment at which the held
    // clock can be seen from here.
    machine.onKeysExhausted = [&] { suppressedInMenu = clockState.heldStill; };
    EXPECT_FALSE(start());
    EXPECT_EQ(suppressedInMenu, 1);
    // The callback holds a reference to a local variable, so it is taken out before the next run
    // and cannot outlive the test.
    machine.onKeysExhausted = nullptr;
    EXPECT_EQ(textAt(22, 2, 6), "USER: ");
    type("q" + keys::F5);
    EXPECT_TRUE(run([] { runMainCommand(scan::f2); }));
    EXPECT_EQ(machine.beeps, 1);  // an ordinary key beeps in the users menu
    EXPECT_EQ(clockState.heldStill, 0);
    EXPECT_EQ(textAt(22, 2, 6), "MAIN: ");
}
