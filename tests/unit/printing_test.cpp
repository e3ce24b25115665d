#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "directory/directory.h"
#include "full_disk.h"
#include "harness.h"
#include "message/message_form.h"
#include "message/message_screen.h"
#include "output/printer.h"
#include "output/printing.h"
#include "platform/printer_port.h"
#include "screen/clock.h"
#include "screen/screen.h"

namespace fs = std::filesystem;

namespace {

const std::string blanks50(50, ' ');
const std::string tooLong(80, 'x');  // cut after 78 characters by the header's reader

// Six users, the first five selected; two of them without a middle name.
const std::string users = "Ann ? Lee 5550001 3\r\nBob Q Ray 5550002 3\r\nCy ? Dee 5550003 2\r\n"
                          "Di ? Fox 5550004 1\r\nEd ? Gee 5550005 3\r\nFlo ? Hay 5550006 3\r\n";

const std::string ownerHeader = "\r\n" + std::string(35, ' ') + "Pat Smith\r\n" + std::string(34, ' ') +
                                "Acme Paging\r\n" + " " + std::string(78, 'x') + std::string(38, ' ') + "xx\r\n";
const std::string stamp = "\r\n" + blanks50 + "December 16, 2026\r\n" + blanks50 + "1:05:09 PM ";

}  // namespace

class Printing : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        writeFile("NAME.IDX", "Pat Smith\r\n\r\nAcme Paging\r\n" + tooLong + "\r\n");
        writeFile("USER.IDX", users);
        loadDirectory();
        selectFirst(5);
        std::strcpy(clockState.dateText, "December 16, 2026");
        std::strcpy(clockState.timeText, "1:05:09 PM ");
        copyField(messageForm.fromText, "Pat");
        copyField(messageForm.messageText, "Call 555-0199\nre lunch");
        setPrinterStatusReader([this](const std::string& path) {
            statusPaths.push_back(path);
            const uint8_t state = printerStates.empty() ? printerStatus::ready : printerStates.front();
            if (!printerStates.empty()) printerStates.erase(printerStates.begin());
            return state;
        });
    }
    void selectFirst(int n)
    {
        for (DirectoryEntry* e = userDirectory.head; e; e = e->next) e->selected = n-- > 0 ? 1 : 0;
    }
    bool print()
    {
        return run([] { printMemo(messageForm.messageText, messageForm.fromText); });
    }

    std::vector<uint8_t> printerStates;  // what the printer reports, one per look; then ready
    std::vector<std::string> statusPaths;
};

TEST_F(Printing, TheSpoolFileHoldsTheMemoAndGoesToTheSpooler)
{
    spooler.isInstalled = true;
    status("an earlier message");
    ASSERT_TRUE(print());
    const std::string printout = ownerHeader + stamp +
                                 "\r\n\r\n\r\n\r\n     TO: Ann  Lee, Bob Q Ray, Cy  Dee, Di  Fox,\r\n         Ed  Gee"
                                 "\r\n\r\n\r\n   From:  Pat"
                                 "\r\n\r\n\r\n\r\nMessage: \r\n\r\nCall 555-0199\r\nre lunch";
    EXPECT_EQ(readFile("queue.tmp"), printout);
    EXPECT_EQ(spooler.names, std::vector<std::string>{"queue.tmp"});
    EXPECT_EQ(spooler.contents, std::vector<std::string>{printout});
    EXPECT_TRUE(statusPaths.empty());  // the spooler takes it: no printer is asked
    EXPECT_EQ(trimmedRow(24), "");
    EXPECT_EQ(machine.beeps, 0);
}

TEST_F(Printing, ShortPrintoutsOverwriteTheSpoolFile)
{
    spooler.isInstalled = true;
    ASSERT_TRUE(print());
    // Four names end the To line without a comma; an empty From keeps its blank;
    // without NAME.IDX there is no header and its complaint is cleared at once.
    std::filesystem::remove("NAME.IDX");
    selectFirst(4);
    messageForm.fromText[0] = '\0';
    copyField(messageForm.messageText, "Hi");
    ASSERT_TRUE(print());
    EXPECT_EQ(readFile("queue.tmp"), stamp + "\r\n\r\n\r\n\r\n     TO: Ann  Lee, Bob Q Ray, Cy  Dee, Di  Fox"
                                             "\r\n\r\n\r\n   From:  \r\n\r\n\r\n\r\nMessage: \r\n\r\nHi");
    EXPECT_EQ(trimmedRow(24), "");
    EXPECT_EQ(spooler.names.size(), 2u);
}

TEST_F(Printing, ARefusedJobSaysErrorInPrinterQueue)
{
    spooler.isInstalled = true;
    spooler.answer = -1;
    writeFile("LPT1", "");
    ASSERT_TRUE(print());
    EXPECT_EQ(trimmedRow(24), "Error in printer queue");
    EXPECT_EQ(readFile("LPT1"), "");
    EXPECT_TRUE(statusPaths.empty());
}

TEST_F(Printing, WithoutASpoolerThePortGetsTheFileAndAFormFeed)
{
    writeFile("LPT2", "earlier job\r\n");
    copyField(settings.printerPort, "lpt2");
    ASSERT_TRUE(print());
    EXPECT_EQ(statusPaths, std::vector<std::string>{"LPT2"});
    EXPECT_EQ(readFile("LPT2"), "earlier job\r\n" + readFile("queue.tmp") + "\x0C");
    EXPECT_TRUE(spooler.names.empty());

    // A printer that is not ready: Esc gives up and the port gets nothing.
    const std::string before = readFile("LPT2");
    printerStates = {printerStatus::ready | printerStatus::outOfPaper};
    type(keys::Esc);
    ASSERT_TRUE(print());
    EXPECT_EQ(readFile("LPT2"), before);
    EXPECT_TRUE(exists("queue.tmp"));
    EXPECT_EQ(trimmedRow(24), "");

    // Any other key looks again, and the printer is ready by then.
    printerStates = {printerStatus::ready | printerStatus::outOfPaper};
    type("x");
    ASSERT_TRUE(print());
    EXPECT_EQ(readFile("LPT2"), before + readFile("queue.tmp") + "\x0C");
}

// queue.tmp is made afresh: whatever held the name goes, a link is never
// written through, and what cannot hold the printout is reported.
TEST_F(Printing, TheSpoolFileIsMadeAfreshAndNeverThroughALink)
{
    spooler.isInstalled = true;
    const struct {
        const char* what;
        std::function<void()> plant;
        const char* report;  // the file error report, or nullptr when it prints
    } cases[] = {
        {"a link to another's file", [] { fs::create_symlink("victim", "queue.tmp"); }, nullptr},
        {"a link to nothing yet", [] { fs::create_symlink("planted", "queue.tmp"); }, nullptr},
        {"a FIFO nobody reads", [] { ASSERT_EQ(::mkfifo("queue.tmp", 0600), 0); }, nullptr},
        {"a longer earlier printout", [this] { writeFile("queue.tmp", std::string(5000, 'x')); }, nullptr},
        {"a directory", [] { fs::create_directory("queue.tmp"); }, "Access Denied-please correct"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("queue.tmp");
        writeFile("victim", "precious");
        spooler.names.clear();
        spooler.contents.clear();
        c.plant();
        const int beeps = machine.beeps;
        if (c.report) type(" ");  // the key the report waits for
        ASSERT_TRUE(print());
        EXPECT_EQ(readFile("victim"), "precious");
        EXPECT_FALSE(fs::exists(fs::symlink_status("planted")));
        if (c.report) {
            EXPECT_EQ(trimmedRow(24), c.report);
            EXPECT_EQ(machine.beeps - beeps, 1);
            EXPECT_TRUE(spooler.names.empty());
            EXPECT_TRUE(fs::is_directory("queue.tmp"));
            continue;
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("queue.tmp")));
        ASSERT_EQ(spooler.contents.size(), 1u);
        EXPECT_EQ(readFile("queue.tmp"), spooler.contents[0]);
        EXPECT_TRUE(spooler.contents[0].ends_with("Message: \r\n\r\nCall 555-0199\r\nre lunch"));
        EXPECT_EQ(machine.beeps, beeps);
    }
}

// On a full disk the printout cannot be written whole: the report says so,
// nothing goes to the spooler or the port, and no part of it stays behind.
TEST_F(Printing, APrintoutThatCannotBeWrittenWholeIsNotPrinted)
{
    writeFile("LPT1", "");
    for (const bool spooled : {true, false}) {
        SCOPED_TRACE(spooled ? "through the spooler" : "to the port");
        spooler.isInstalled = spooled;
        type(" ");
        {
            const FullDisk full(100);  // the printout has some 400 bytes
            ASSERT_TRUE(print());
        }
        EXPECT_EQ(trimmedRow(24), "Write Fault-please correct");
        EXPECT_TRUE(spooler.names.empty());
        EXPECT_TRUE(statusPaths.empty());  // no printer was asked either
        EXPECT_EQ(readFile("LPT1"), "");
        EXPECT_FALSE(exists("queue.tmp"));
    }
}

TEST_F(Printing, F3OnTheMessageScreenPrintsTheMemo)
{
    spooler.isInstalled = true;
    selectFirst(0);
    type("ray\r\rPat\rHello" + keys::CtrlZ + keys::F3);
    EXPECT_FALSE(run([] { messageScreen(4); }));  // back at the command keys after printing
    EXPECT_EQ(machine.beeps, 0);
    ASSERT_EQ(spooler.contents.size(), 1u);
    const std::string& printout = spooler.contents[0];
    EXPECT_NE(printout.find("     TO: Bob Q Ray\r\n\r\n\r\n   From:  Pat\r\n"), std::string::npos) << printout;
    EXPECT_TRUE(printout.ends_with("\r\n\r\n\r\n\r\nMessage: \r\n\r\nHello")) << printout;
}

// What the operator sees for each printer state, up to the key: every
// condition that holds in turn, the last one staying; all but the time-out beep.
TEST_F(Printing, ThePrinterCheckShowsEveryConditionThatHolds)
{
    using namespace printerStatus;
    const struct {
        uint8_t state;
        const char* shown;
        int beeps;
    } cases[] = {
        {timeOut | selected, "time out error -- strike <esc> to abort or any other key to continue", 0},
        {ioError | selected, "printer I/O error -- strike <esc> to abort or any other key to continue", 1},
        {notBusy, "printer not on line -- strike <esc> to abort or any other key to continue", 1},
        {selected | outOfPaper, "printer out of paper -- strike <esc> to abort or any other key to continue", 1},
        {outOfPaper, "printer out of paper -- strike <esc> to abort or any other key to continue", 2},
        {timeOut | ioError, "printer not on line -- strike <esc> to abort or any other key to continue", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        machine.beeps = 0;
        printerStates = {c.state};
        int result = 9;
        EXPECT_FALSE(run([&] { result = checkPrinter("LPT1"); }));  // waits for the operator's key
        EXPECT_EQ(trimmedRow(24), c.shown);
        EXPECT_EQ(machine.beeps, c.beeps);

        printerStates = {c.state};
        type(keys::Esc);
        ASSERT_TRUE(run([&] { result = checkPrinter("LPT1"); }));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(trimmedRow(24), "");
    }
    printerStates = {ioError, selected | outOfPaper};
    type("ab");
    statusPaths.clear();
    int result = 9;
    ASSERT_TRUE(run([&] { result = checkPrinter("PRN"); }));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(statusPaths.size(), 3u);  // two that were not ready, then ready
    EXPECT_EQ(statusPaths[0], "/dev/lp0");
}

class PrinterPorts : public HeadlessTest {};

TEST_F(PrinterPorts, APortIsItsFileHereElseTheParallelPortOfItsNumber)
{
    const struct {
        const char* name;
        const char* path;
    } devices[] = {
        {"PRN", "/dev/lp0"},  {"lpt1", "/dev/lp0"}, {"LPT2", "/dev/lp1"}, {"Lpt3", "/dev/lp2"},
        {"LPT4", "/dev/lp3"}, {"LPT9", "/dev/lp2"}, {"LPTX", "/dev/lp2"},
    };
    for (const auto& d : devices) EXPECT_EQ(printerPortPath(d.name), d.path) << d.name;

    // PRN is the first port by another name: without a file of its own it
    // is whatever LPT1 is.
    const struct {
        const char* what;
        std::function<void()> make;
        const char* name;
        const char* path;
    } files[] = {
        {"a file for LPT2", [this] { writeFile("LPT2", ""); }, "lpt2", "LPT2"},
        {"LPT1's file", [this] { writeFile("LPT1", ""); }, "prn", "LPT1"},
        {"LPT1's link to nothing", [] { fs::create_symlink("no-such-printer", "LPT1"); }, "PRN", "LPT1"},
        {"PRN's own link to nothing", [] { fs::create_symlink("no-such-printer", "PRN"); }, "prn", "PRN"},
        {"a name that holds a path",
         [this] {
             fs::create_directory("LPT");
             writeFile("LPT1", "");
         },
         "lpt/../lpt1", "/dev/lp2"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.what);
        for (const char* name : {"LPT1", "LPT2", "PRN", "LPT"}) fs::remove(name);
        f.make();
        EXPECT_EQ(printerPortPath(f.name), f.path);
    }
}

// Printer PRN with a file for LPT1 and none for PRN: the printout goes there.
TEST_F(Printing, PrnPrintsToWhatLpt1Is)
{
    writeFile("LPT1", "");
    copyField(settings.printerPort, "PRN");
    ASSERT_TRUE(print());
    EXPECT_EQ(statusPaths, std::vector<std::string>{"LPT1"});
    EXPECT_EQ(readFile("LPT1"), readFile("queue.tmp") + "\x0C");
    EXPECT_EQ(trimmedRow(24), "");
}

TEST_F(PrinterPorts, TheStatusAndTheWritesOfRealFiles)
{
    using namespace printerStatus;
    writeFile("LPT1", "old ");
    std::filesystem::create_symlink("no-such-printer", "LPT2");
    std::filesystem::create_directory("LPT3");
    const struct {
        const char* path;
        uint8_t state;
        int writeError;
    } ports[] = {
        {"LPT1", ready, 0},                    // a plain file
        {"/dev/null", ready, 0},               // a device that keeps no status
        {"LPT2", timeOut | selected, ENOENT},  // nothing behind the link
        {"LPT3", timeOut | selected, EISDIR},
    };
    for (const auto& p : ports) {
        EXPECT_EQ(devicePrinterStatus(p.path), p.state) << p.path;
        size_t done = 0;
        EXPECT_EQ(writePrinterPort(p.path, "page\x0C", done), p.writeError) << p.path;
    }
    EXPECT_EQ(readFile("LPT1"), "old page\x0C");
}

// A printer that has gone (here a pipe nobody reads, which refuses to open
// with ENXIO as an unplugged device does): the operator is asked, any key
// tries again, Esc gives the printout up.
TEST_F(Printing, APrinterThatHasGoneAsksToRetryOrGiveUp)
{
    ASSERT_EQ(::mkfifo("LPT1", 0600), 0);
    std::strcpy(settings.printerPort, "LPT1");
    const int beeps = machine.beeps;
    type(" ");  // retry once, then the keys run out at the second prompt
    EXPECT_FALSE(print());
    EXPECT_EQ(trimmedRow(24).rfind("Printer  Write Fault - Check if Device is On-Line", 0), 0u) << trimmedRow(24);
    EXPECT_EQ(machine.beeps - beeps, 2);

    type(" " + keys::Esc);
    EXPECT_TRUE(print());
    EXPECT_EQ(trimmedRow(24), "");  // given up: the prompt is taken away
}

// A port that refuses the bytes for any reason (here one behind which the
// device is full, and a plain file on a full disk) takes the "Printer "
// prompt: any key tries the rest again, Esc gives the printout up.
TEST_F(Printing, EveryRefusedWriteAsksToRetryOrGiveUp)
{
    const std::string earlier(2000, 'e');
    const struct {
        const char* what;
        std::function<void()> make;
        rlim_t room;  // for files, in bytes: queue.tmp fits, the port's file cannot grow
    } ports[] = {
        {"a link to /dev/full", [] { fs::create_symlink("/dev/full", "LPT1"); }, RLIM_INFINITY},
        {"a file on a full disk", [&] { writeFile("LPT1", earlier); }, 2100},
    };
    const std::string prompt = "Printer  Write Fault - Check if Device is On-Line-please correct - press any key";
    for (const auto& p : ports) {
        SCOPED_TRACE(p.what);
        fs::remove("LPT1");
        p.make();
        const FullDisk full(p.room);
        const int beeps = machine.beeps;
        type(" ");  // retry once, then the keys run out at the second prompt
        EXPECT_FALSE(print());
        EXPECT_EQ(trimmedRow(24).rfind(prompt, 0), 0u) << trimmedRow(24);
        EXPECT_EQ(machine.beeps - beeps, 2);

        type(keys::Esc);
        EXPECT_TRUE(print());
        EXPECT_EQ(trimmedRow(24), "");  // given up: the prompt is taken away
    }
}

// The parallel port's register as the driver reads it: error (08h) and busy
// (80h, read as "not busy") active low, select (10h) and paper-out (20h) high.
TEST_F(PrinterPorts, TheParallelLinesAsPrinterStatusBits)
{
    const struct {
        int lines;
        uint8_t state;
    } cases[] = {
        {0xD8, 0x90},  // idle and on line: selected, not busy
        {0x58, 0x10},  // printing
        {0x38, 0x30},  // out of paper
        {0x90, 0x98},  // the error line is low
        {0x08, 0x00},  // switched off line
        {0x00, 0x08},
    };
    for (const auto& c : cases) EXPECT_EQ(statusFromParallelLines(c.lines), c.state) << std::hex << c.lines;
}
