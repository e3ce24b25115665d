#include <sys/stat.h>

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
#include "output/message_log.h"
#include "platform/printer_port.h"
#include "platform/wait.h"
#include "screen/clock.h"
#include "screen/screen.h"

namespace fs = std::filesystem;

namespace {

const char* const text = "Call Bob at 555-0199 now\nthanks";

const std::string annRecord = "December 16, 2026 9:05:09     Ann Lee                      Pat                      \r\n"
                              "  Call Bob at 555-0199 now\r\nthanks\r\n";
const std::string bobRecord =
    "December 16, 2026 9:05:09     Bob Q Ray                    Pat                      \r\n  555-0199\r\n";
const std::string tomRecord =
    "December 16, 2026 9:05:09     Tom Tone                     Pat                      \r\n  \r\n\r\n";
const std::string oddRecord =
    "December 16, 2026 9:05:09     Odd Kind                     Pat                      \r\n  \r\n";

}  // namespace

class MessageLog : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        writeFile("USER.IDX", "Ann ? Lee 5550001 3\r\nBob Q Ray 5550002 2\r\nCy ? Dee 5550003 3\r\n"
                              "Tom ? Tone 5550004 1\r\nOdd ? Kind 5550005 3\r\n");
        loadDirectory();
        for (DirectoryEntry* e = userDirectory.head; e; e = e->next) {
            entries.push_back(e);
            e->delivered = std::strcmp(e->firstName, "Cy") != 0;
        }
        entries[4]->pagerType = '4';  // a type the log has no message for
        std::strcpy(clockState.dateText, "December 16, 2026");
        std::strcpy(clockState.timeText, "9:05:09 ");
        copyField(messageForm.fromText, "Pat");
        setPrinterStatusReader([this](const std::string& path) {
            statusPaths.push_back(path);
            return printerState;
        });
    }
    bool log(const char* message = text)
    {
        return run([message] { writeMessageLog(message, messageForm.fromText); });
    }
    std::vector<int> marks() const
    {
        std::vector<int> result;
        for (const DirectoryEntry* e : entries) result.push_back(e->delivered);
        return result;
    }

    std::vector<DirectoryEntry*> entries;
    uint8_t printerState = printerStatus::ready;
    std::vector<std::string> statusPaths;
};

TEST_F(MessageLog, AFileGetsOneRecordPerDeliveredEntryAppended)
{
    copyField(settings.logDevice, "PAGER.LOG");
    writeFile("PAGER.LOG", "earlier\r\n");
    ASSERT_TRUE(log());  // no key is waited for
    EXPECT_EQ(readFile("PAGER.LOG"), "earlier\r\n" + annRecord + bobRecord + tomRecord + oddRecord);
    EXPECT_EQ(marks(), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_TRUE(statusPaths.empty());  // a file is not a printer

    // A missing log is created with the program's usual mode.
    std::filesystem::remove("PAGER.LOG");
    const Umask usual(022);
    entries[0]->delivered = 1;
    ASSERT_TRUE(log());
    EXPECT_EQ(readFile("PAGER.LOG"), annRecord);
    struct stat st {};
    ASSERT_EQ(::stat("PAGER.LOG", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// What a Numeric pager's record carries of the text: from its first digit or
// "#", the digits, "#" and "-" that follow.
TEST_F(MessageLog, ANumericRecordCarriesTheNumberOfTheText)
{
    copyField(settings.logDevice, "PAGER.LOG");
    const struct {
        const char* message;
        const char* logged;
    } cases[] = {
        {"Call 555-0199 re lunch", "555-0199"},
        {"room 12, ext 3", "12"},
        {"-5 degrees", "5"},
        {"#123-45x6", "#123-45"},
        {"no digits at all", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove("PAGER.LOG");
        for (DirectoryEntry* e : entries) e->delivered = e == entries[1];
        ASSERT_TRUE(log(c.message));
        EXPECT_EQ(readFile("PAGER.LOG"),
                  "December 16, 2026 9:05:09     Bob Q Ray                    Pat                      \r\n  " +
                      std::string(c.logged) + "\r\n")
            << c.message;
    }
}

TEST_F(MessageLog, APrinterLogIsCheckedAndKeepsItsMarksWhenGivenUp)
{
    copyField(settings.logDevice, "lpt2");
    printerState = printerStatus::notBusy;  // not on line
    type(keys::Esc);
    ASSERT_TRUE(log());
    EXPECT_EQ(statusPaths, std::vector<std::string>{"/dev/lp1"});
    EXPECT_EQ(trimmedRow(24), "");
    EXPECT_EQ(marks(), (std::vector<int>{1, 1, 0, 1, 1}));

    // The printer behind the port link is ready: the kept records come now,
    // with those of the new Send.
    writeFile("LPT2", "");
    entries[2]->delivered = 1;
    printerState = printerStatus::ready;
    ASSERT_TRUE(log("Hi"));
    EXPECT_EQ(statusPaths.back(), "LPT2");
    EXPECT_EQ(readFile("LPT2"),
              "December 16, 2026 9:05:09     Ann Lee                      Pat                      \r\n  Hi\r\n"
              "December 16, 2026 9:05:09     Bob Q Ray                    Pat                      \r\n  \r\n"
              "December 16, 2026 9:05:09     Cy Dee                       Pat                      \r\n  Hi\r\n" +
                  tomRecord + oddRecord);
    EXPECT_EQ(marks(), (std::vector<int>{0, 0, 0, 0, 0}));
}

// A log that cannot be written says why and keeps the delivered marks: a file
// with the file error report, a port with the "Printer " prompt (Esc here).
// The log is a port or a file of the data directory under its own name, so a
// link there is not followed and a name that holds a path is refused.
TEST_F(MessageLog, ALogThatCannotBeWrittenSaysWhyAndKeepsTheMarks)
{
    const std::string printerPrompt =  // as much as the status line holds
        std::string("Printer  Write Fault - Check if Device is On-Line-please correct - press any key ...")
            .substr(0, 80);
    const struct {
        const char* what;
        const char* device;
        std::function<void()> make;
        rlim_t room;  // bytes a file may have
        std::string shown;
    } cases[] = {
        {"a directory where the file should be", "PAGER.LOG", [] { fs::create_directory("PAGER.LOG"); }, RLIM_INFINITY,
         "Access Denied-please correct"},
        {"a link to another's file", "PAGER.LOG", [] { fs::create_symlink("victim", "PAGER.LOG"); }, RLIM_INFINITY,
         "Access Denied-please correct"},
        {"a FIFO nobody reads", "PAGER.LOG", [] { ASSERT_EQ(::mkfifo("PAGER.LOG", 0600), 0); }, RLIM_INFINITY,
         "Unknown Unit-please correct"},
        {"a full disk", "PAGER.LOG", [this] { writeFile("PAGER.LOG", "earlier\r\n"); }, 20,
         "Write Fault-please correct"},
        {"a path into a directory", "sub/PAGER.LOG", [] {}, RLIM_INFINITY, "Access Denied-please correct"},
        {"a device's path", "/dev/full", [] {}, RLIM_INFINITY, "Access Denied-please correct"},
        {"a port behind which the device is full", "LPT1", [] { fs::create_symlink("/dev/full", "LPT1"); },
         RLIM_INFINITY, printerPrompt},
        {"a port link with nothing behind it", "LPT3", [] { fs::create_symlink("no-such-printer", "LPT3"); },
         RLIM_INFINITY, printerPrompt},
    };
    fs::create_directory("sub");
    writeFile("victim", "precious");
    keepStatusHistory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("PAGER.LOG");
        c.make();
        copyField(settings.logDevice, c.device);
        clearStatusLine();
        presentScreen();  // so that a report like the last case's shows as new
        statuses.clear();
        const int beeps = machine.beeps;
        type(keys::Esc);
        {
            const FullDisk full(c.room);
            ASSERT_TRUE(log());
        }
        EXPECT_TRUE(showed(c.shown));
        EXPECT_EQ(machine.beeps - beeps, 1);
        EXPECT_EQ(marks(), (std::vector<int>{1, 1, 0, 1, 1}));
    }
    EXPECT_EQ(readFile("victim"), "precious");
    EXPECT_TRUE(fs::is_empty("sub"));

    // Once the log can be written, the kept records come.
    fs::remove("PAGER.LOG");
    copyField(settings.logDevice, "PAGER.LOG");
    ASSERT_TRUE(log());
    EXPECT_EQ(readFile("PAGER.LOG"), annRecord + bobRecord + tomRecord + oddRecord);
    EXPECT_EQ(marks(), (std::vector<int>{0, 0, 0, 0, 0}));
}
