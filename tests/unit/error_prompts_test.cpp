// The status-line reports of failed file and device operations.
#include <cerrno>
#include <string>

#include "harness.h"
#include "platform/files.h"
#include "screen/error_prompts.h"
#include "screen/screen.h"

namespace {

// A call that still waits when its keys run out makes run answer false and leaves result as it
// was. The 99 it starts with is an answer no test expects, so a matching result must come from the
// call.
class ErrorPrompts : public HeadlessTest {
protected:
    // Runs the report with the keys; true when it returned (its answer in result).
    bool report(int show, int error, const std::string& keys)
    {
        type(keys);
        return run([&] { result = reportDosError(show, error); });
    }
    bool device(const char* prefix, DeviceOperation operation, const std::string& keys)
    {
        type(keys);
        return run([&] { result = deviceErrorPrompt(prefix, operation); });
    }
    int result = 99;
};

TEST_F(ErrorPrompts, TheTableHoldsEightyFourTextsWithPlaceholdersBetween)
{
    // Codes without a message of their own hold their number as text, such as "0x24", so the table
    // can be indexed directly by code.
    const struct {
        int code;
        const char* text;
    } rows[] = {
        {0x00, " "},
        {0x01, "Invalid Function Number"},
        {0x0E, "Message 0x0e"},
        {0x16, "Unknown Connamd"},
        {0x1D, "Write Fault"},
        {0x23, "FCB Unavailable"},
        {0x24, "0x24"},
        {0x4F, "0x4f"},
        {0x50, "File Already Exists"},
        {0x51, "0x51"},
        {0x52, "Can Not Make Directory"},
        {0x53, "Hard Failure"},
    };
    for (const auto& r : rows) EXPECT_STREQ(dosErrorText(r.code), r.text) << r.code;
    // The codes run from 0 to 0x53, which is 83, hence 84 texts. 0x54 is the first past the end
    // and gives null, as a negative code does.
    EXPECT_EQ(dosErrorCount, 84);
    EXPECT_EQ(dosErrorText(0x54), nullptr);
    EXPECT_EQ(dosErrorText(-1), nullptr);
}

TEST_F(ErrorPrompts, EachErrnoHasItsNearestExtendedError)
{
    // Several errnos may share a code: EACCES, EPERM and EISDIR all give 0x05. Even an errno of 0
    // gets one, 0x1F, so a caller has a code to show when no cause was recorded.
    const struct {
        int error;
        int code;
    } cases[] = {
        {ENOENT, 0x02}, {ENOTDIR, 0x03}, {EMFILE, 0x04}, {ENFILE, 0x04}, {EACCES, 0x05}, {EPERM, 0x05},
        {EISDIR, 0x05}, {EBADF, 0x06},   {ENOMEM, 0x08}, {EROFS, 0x13},  {ENODEV, 0x14}, {ENXIO, 0x14},
        {ENOSPC, 0x1D}, {EFBIG, 0x1D},   {EIO, 0x1F},    {EBUSY, 0x20},  {EAGAIN, 0x21}, {EEXIST, 0x50},
        {EPIPE, 0x1F},  {0, 0x1F},       {ELOOP, 0x05},  // a link where the program follows none
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dosErrorCodeFor(c.error), c.code) << c.error;
        EXPECT_EQ(reportDosError(0, c.error), c.code) << c.error;  // show 0: the code, nothing shown
    }
    EXPECT_EQ(trimmedRow(24), "");
}

TEST_F(ErrorPrompts, TheReportWaitsForAKeyWithTheCursorAfterItsText)
{
    const struct {
        int error;
        const char* text;
    } cases[] = {
        {ENOENT, "File Not Found-please correct"},
        {EROFS, "Disk Write Protected-please correct"},
        {ENOSPC, "Write Fault-please correct"},
        {EPIPE, "General Failure-please correct"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts the cursor away from the status line, so that the position checked below can only
        // come from the report.
        gotoRowCol(10, 20);
        EXPECT_FALSE(report(1, c.error, ""));  // waits for its key
        const std::string shown = c.text;
        EXPECT_EQ(trimmedRow(24), shown);
        EXPECT_EQ(video.cursorRow, 24);
        // One blank stays between text and cursor: "File Not Found-please correct" has 29
        // characters and the cursor stands at column 30.
        EXPECT_EQ(video.cursorCol, static_cast<int>(shown.size()) + 1);
        EXPECT_EQ(attrAt(24, 0), screenAttribute());
    }
    gotoRowCol(10, 20);
    EXPECT_TRUE(report(1, EACCES, "x"));
    EXPECT_EQ(result, 1);
    // The report takes its one key from the input, so the caller does not read it again.
    EXPECT_FALSE(machine.keysPending());
    restoreCursorPosition();  // the caller's cursor was saved
    EXPECT_EQ(screenState.cursorRow, 10);
    EXPECT_EQ(screenState.cursorCol, 20);

    EXPECT_TRUE(report(1, EACCES, keys::Esc));
    EXPECT_EQ(result, -1);  // Esc: the operator gives up
}

TEST_F(ErrorPrompts, TheReportTakesTheErrnoOfTheFailedCall)
{
    DosFile file("missing/NAME", "rb");
    ASSERT_FALSE(file.isOpen());
    // Without a second argument the errno of the failed open is used, so nothing that changes
    // errno may come between the two. It must also outlast this call, as the next one passes it
    // on.
    EXPECT_EQ(reportDosError(0), 0x02);
    EXPECT_FALSE(report(1, errno, ""));
    EXPECT_EQ(trimmedRow(24), "File Not Found-please correct");
}

TEST_F(ErrorPrompts, TheDevicePromptNamesTheDeviceAndTheFault)
{
    // The read and write texts differ in more than the verb: "On-Line" for a write, "On Line" for
    // a read.
    const struct {
        const char* prefix;
        DeviceOperation operation;
        const char* text;
    } cases[] = {
        {modemPrefix, DeviceOperation::write,
         "Modem  Write Fault - Check if Device is On-Line-please correct - press any key ..."},
        {modemPrefix, DeviceOperation::read,
         "Modem  Read Fault - Check if Device is On Line-please correct - press any key ..."},
        {printerPrefix, DeviceOperation::write,
         "Printer  Write Fault - Check if Device is On-Line-please correct - press any key ..."},
        {printerPrefix, DeviceOperation::read,
         "Printer  Read Fault - Check if Device is On Line-please correct - press any key ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The beep count runs on from case to case, so each case measures its own difference.
        const int beeps = machine.beeps;
        EXPECT_FALSE(device(c.prefix, c.operation, ""));
        // What does not fit on the status line is cut at column 79.
        EXPECT_EQ(row(24), (std::string(c.text) + std::string(80, ' ')).substr(0, 80));
        EXPECT_EQ(machine.beeps - beeps, 1);
    }
    EXPECT_TRUE(device(modemPrefix, DeviceOperation::write, keys::Esc));
    EXPECT_EQ(result, deviceAbort);
    EXPECT_EQ(trimmedRow(24), "");  // the prompt is blanked after its key
    // Esc gives up, while another key, here a blank, asks for a retry.
    EXPECT_TRUE(device(modemPrefix, DeviceOperation::read, " "));
    EXPECT_EQ(result, deviceRetry);
    EXPECT_STREQ(deviceErrorText(0), "Please Remove Write Protect Tab from Disk");
    EXPECT_STREQ(deviceErrorText(12), "General Failure - Check Disk Format");
    // The device texts have a table of their own, numbered 0 to 12; the next index gives null.
    EXPECT_EQ(deviceErrorText(13), nullptr);
}

TEST_F(ErrorPrompts, OnlyAVanishedDeviceIsADeviceFailure)
{
    for (int error : {EIO, ENXIO, ENODEV}) EXPECT_TRUE(isDeviceFailure(error)) << error;
    // No error, a call to be tried again, a missing file and a broken pipe do not count as the
    // device being gone.
    for (int error : {0, EAGAIN, EINTR, ENOENT, EPIPE}) EXPECT_FALSE(isDeviceFailure(error)) << error;
}

TEST_F(ErrorPrompts, AFatalErrorEndsTheProgramWithStatus255)
{
    // Left open on purpose, so that the shutdown has a file to close.
    DosFile file("open.txt", "wb");
    ASSERT_EQ(openFileCount(), 1);
    try {
        // Under the harness the end of the program arrives as a ProgramExit exception, which lets
        // the checks below run.
        shutDownNow();
        FAIL() << "shutDownNow returned";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 255);
    }
    EXPECT_EQ(trimmedRow(24), "Must shut down NOW !!!");
    // The DosFile is still in scope here, so it was the shutdown that closed the file and not the
    // destructor.
    EXPECT_EQ(openFileCount(), 0);
}

}  // namespace
