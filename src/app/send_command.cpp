#include "app/send_command.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/send_input.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "directory/directory.h"
#include "directory/groups.h"
#include "directory/recipients.h"
#include "message/message_form.h"
#include "message/message_screen.h"
#include "platform/batch.h"
#include "platform/clock.h"
#include "platform/device_lock.h"
#include "platform/line_trace.h"
#include "platform/wait.h"
#include "screen/clock.h"
#include "screen/settings_record.h"
#include "settings/settings_file.h"

namespace {

// How often a locked modem is tried again while --wait lasts.
constexpr int64_t lockRetryMs = 250;

// The status texts of a Send going its way; with -q only the others are
// reported, and only when something was not sent.
bool isTrouble(const std::string& text)
{
    static const char* const progress[] = {"Initializing Modem ...", "Dialing Host Computer", "MODEM CONNECTED",
                                           "TELEPHONE RINGING",      "Logging into Host Computer", "Logon Received",
                                           "Sending Message To ",    "Page Sent to ",
                                           "Hanging Up Modem - Please Wait"};
    for (const char* p : progress)
        if (text.rfind(p, 0) == 0) return false;
    return true;
}

int usageFailure(const std::string& text)
{
    std::fprintf(stderr, "quillbeam: %s\n", text.c_str());
    return exitUsage;
}

// Selects the recipients as the To field would; the entries that name no
// user and no group.
std::vector<std::string> selectRecipients(const std::vector<std::string>& recipients)
{
    std::vector<std::string> unknown;
    clearSelectionMarks();
    for (const std::string& recipient : recipients) {
        ToEntry entry;
        if (recipient.size() >= sizeof entry.text) {
            unknown.push_back(recipient + " (longer than the TO field's 40 characters)");
            continue;
        }
        copyField(entry.text, recipient.c_str());
        const ToEntryMatch match = resolveToEntry(entry);
        if (match == ToEntryMatch::user) directoryCursor->selected = 1;
        if (match == ToEntryMatch::nothing) unknown.push_back(recipient);
    }
    return unknown;
}

// The port opened under its lock, waiting up to the seconds for another
// program to let it go: 1, or 0 with the reason reported.
int openModemPort(int waitSeconds)
{
    modemBuildInitString();
    serialApplySettings();
    const int64_t deadline = monotonicMs() + int64_t{waitSeconds} * 1000;
    while (serialPort.lockHolder != 0 && monotonicMs() < deadline) {
        delayMilliseconds(lockRetryMs);
        serialApplySettings();
    }
    if (const std::string notice = takeDeviceLockNotice(); !notice.empty()) reportStatusText(notice.c_str());
    if (serialDevice().isOpen()) return 1;
    reportHeldStatus(isTrouble);
    reportError(serialPort.deviceError);
    return 0;
}

std::vector<DirectoryEntry*> selectedEntries()
{
    std::vector<DirectoryEntry*> entries;
    for (DirectoryEntry* entry = directoryHead; entry; entry = entry->next)
        if (entry->selected == 1) entries.push_back(entry);
    return entries;
}

// A recipient of several pages: refused when a page was refused, sent only
// when every page was sent.
PageOutcome combined(PageOutcome before, PageOutcome page)
{
    if (before == pageRefused || page == pageRefused) return pageRefused;
    return before == pageSent && page == pageSent ? pageSent : pageNotSent;
}

// Each page as one Send, as F2 on the memo screen runs it; 1, or -1 when the
// modem could not be made ready.
int sendPages(const std::vector<std::string>& pages, const std::vector<DirectoryEntry*>& recipients,
              std::vector<PageOutcome>& outcomes)
{
    outcomes.assign(recipients.size(), pageSent);
    for (const std::string& page : pages) {
        copyField(messageForm.messageText, page.c_str());
        const int ready = sendMemo();
        if (ready != 1) {
            outcomes.assign(recipients.size(), pageNotSent);
            return -1;
        }
        for (size_t i = 0; i < recipients.size(); ++i) outcomes[i] = combined(outcomes[i], recipients[i]->outcome);
    }
    return 1;
}

const char* typeName(PagerType type)
{
    switch (type) {
    case pagerTone: return "tone";
    case pagerNumeric: return "numeric";
    case pagerAlpha: return "alpha";
    default: return "unknown";
    }
}

const char* outcomeName(PageOutcome outcome)
{
    switch (outcome) {
    case pageSent: return "sent";
    case pageRefused: return "refused";
    default: return "failed";
    }
}

void printOutcomes(const std::vector<DirectoryEntry*>& recipients, const std::vector<PageOutcome>& outcomes)
{
    for (size_t i = 0; i < recipients.size(); ++i) {
        directoryCursor = recipients[i];
        char name[64];
        composeFullName(name);
        std::printf("%s\t%s\t%s\t%s\n", name, recipients[i]->pagerNumber, typeName(recipients[i]->pagerType),
                    outcomeName(outcomes[i]));
    }
    std::fflush(stdout);
}

// The files of DIR, the trace, the batch machine: 0 when ready, else the exit status.
int prepareRun(const CommandLine& line)
{
    const std::string tracePath = line.traceFile.empty() ? "" : std::filesystem::absolute(line.traceFile).string();
    std::error_code error;
    if (!line.directory.empty()) std::filesystem::current_path(line.directory, error);
    if (error) return usageFailure(line.directory + ": " + error.message());
    Backend* batch = createBatchBackend(line.quiet ? StatusReport::onFailure : StatusReport::every);
    if (!batch) return exitUsage;
    setBackend(batch);
    std::string why;
    if (!tracePath.empty() && !startLineTrace(tracePath, why)) return usageFailure(why);
    loadSettings();
    loadGroups();
    loadDirectory();
    installTickHook();  // the log's records carry the clock's date and time
    return 0;
}

int runSend(const CommandLine& line)
{
    std::string error;
    const std::vector<std::string> pages = messagePages(line, error);
    if (pages.empty()) return usageFailure(error);
    if (const int failed = prepareRun(line)) return failed;

    const std::vector<std::string> unknown = selectRecipients(line.recipients);
    for (const std::string& name : unknown) std::fprintf(stderr, "quillbeam: no user or group %s\n", name.c_str());
    if (!unknown.empty()) return exitUsage;
    const std::vector<DirectoryEntry*> recipients = selectedEntries();
    if (recipients.empty()) return usageFailure("no recipients: the directory has no users");
    copyField(messageForm.fromText, line.fromText.c_str());

    if (openModemPort(line.waitSeconds) != 1) return exitNoModem;
    std::vector<PageOutcome> outcomes;
    const int ready = sendPages(pages, recipients, outcomes);
    serialRemove();
    printOutcomes(recipients, outcomes);
    bool allSent = true;
    for (PageOutcome outcome : outcomes) allSent = allSent && outcome == pageSent;
    if (!allSent) reportHeldStatus(isTrouble);
    if (ready != 1) {
        reportError("The modem does not answer");
        return exitNoModem;
    }
    return allSent ? exitAllSent : exitSomeNotSent;
}

}  // namespace

int runBatchCommand(const CommandLine& line)
{
    switch (line.command) {
    case Command::help: std::fputs(usageText(), stdout); return 0;
    case Command::sendHelp: std::fputs(sendUsageText(), stdout); return 0;
    case Command::version: std::fputs(versionText(), stdout); return 0;
    case Command::send: return runSend(line);
    default:
        std::fprintf(stderr, "quillbeam: %s\nTry 'quillbeam --help'.\n", line.error.c_str());
        return exitUsage;
    }
}
