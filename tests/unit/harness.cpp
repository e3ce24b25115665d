/*
 * Carries a test from a reset program state in an empty temporary folder to its end. Set-up
 * installs the test's own machine, modem and spooler; run lets program code go until it returns or
 * the script has no more keys; the helpers read the screen, the status history and files in that
 * folder. Tear-down closes files, removes the folder and resets the program again.
 */
#include "harness.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/break_hooks.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "common/settings_record.h"
#include "directory/directory.h"
#include "directory/groups.h"
#include "directory/records.h"
#include "message/message_form.h"
#include "paging/carrier.h"
#include "platform/clock.h"
#include "platform/device_lock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/printer_port.h"
#include "platform/wait.h"
#include "queue/queue.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/header_rows.h"
#include "screen/screen.h"
#include "settings/settings_screen.h"

// One line a record: the record made anew, or its owner's reset where it
// holds heap records; in the order of the folders.
void resetProgramState()
{
    // Files on disk and the fixture's own members, such as the beep counter, are not touched, so a
    // test can reset halfway and load its files again.
    video = VideoState{};
    settings = SettingsRecord{};
    screenState = ScreenState{};
    clockState = ClockState{};
    resetSerialState();
    resetDeviceLockState();
    interruptHooks = InterruptHooks{};
    resetWaitPrimitive();
    terminateHook = nullptr;
    clearKeyboard();
    closeAllFiles();
    resetDosClockOffset();
    resetDirectoryState();
    resetGroupState();
    resetRecordHeap();
    paging = PagingRecord{};
    resetQueueState();
    resetMessageForm();
    settingsForm = SettingsFormRecord{};
    breakHooks = BreakHooksRecord{};
}

void HeadlessTest::SetUp()
{
    setBackend(&machine);
    resetProgramState();
    setSerialDevice(&modem);
    setPrintSpooler(&spooler);
    // The machine's own parallel ports are never looked at: they are absent.
    setPrinterStatusReader([](const std::string& path) {
        // rfind from position 0 tests for a prefix: /dev/ paths answer as absent, other paths are
        // read.
        if (path.rfind("/dev/", 0) == 0) return uint8_t{printerStatus::timeOut | printerStatus::selected};
        return devicePrinterStatus(path);
    });
    previousDir = std::filesystem::current_path();
    // mkdtemp writes the chosen name over the X's, so the pattern must be an array that can be
    // changed.
    char pattern[] = "/tmp/quillbeam-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    std::filesystem::current_path(dir);
}

void HeadlessTest::TearDown()
{
    closeAllFiles();
    std::filesystem::current_path(previousDir);
    std::filesystem::remove_all(dir);
    resetProgramState();
    // The global pointers must let go of the modem and spooler, which end with the fixture.
    setSerialDevice(nullptr);
    setPrintSpooler(nullptr);
    setPrinterStatusReader({});
}

int TestSpooler::submit(const char* fileName)
{
    names.emplace_back(fileName);
    // The bytes are taken now because the file may change or be deleted later; an unreadable file
    // adds an empty string, which keeps contents in step with names.
    const auto bytes = readWholeFile(fileName);
    contents.push_back(bytes ? *bytes : std::string());
    return answer;
}

bool HeadlessTest::run(const std::function<void()>& fn)
{
    try {
        fn();
        return true;
    } catch (const KeysExhausted&) {
        return false;
    }
}

std::string HeadlessTest::trimmedRow(int r) const
{
    std::string text = row(r);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

void HeadlessTest::noteStatus()
{
    const std::string shown = trimmedRow(24);
    if (statuses.empty() || statuses.back() != shown) statuses.push_back(shown);
}

bool HeadlessTest::showedInOrder(const std::vector<std::string>& texts) const
{
    size_t next = 0;
    // Each status matches at most one text and others may lie between: with A, X, B shown and A, B
    // wanted, next goes 1, 1, 2.
    for (const std::string& shown : statuses)
        if (next < texts.size() && shown == texts[next]) ++next;
    return next == texts.size();
}

void HeadlessTest::writeFile(const std::string& name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary);
    out << bytes;
}

std::string HeadlessTest::readFile(const std::string& name)
{
    // A missing file reads as empty text, so it takes exists to tell it from an empty one.
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HeadlessTest::exists(const std::string& name) { return std::filesystem::exists(name); }
