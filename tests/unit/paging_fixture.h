// A scripted modem and paging host in virtual time for the Send command: the
// peer answers each expected piece of what the program writes, in order, and
// the fixture keeps every status text an operator would have seen.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "comm/serial_stream.h"
#include "common/settings_record.h"
#include "directory/directory.h"
#include "directory/recipients.h"
#include "harness.h"
#include "paging/dispatcher.h"
#include "paging/progress.h"
#include "paging/tap_session.h"
#include "screen/screen.h"

namespace tap {
inline const std::string STX{"\x02"}, ETX{"\x03"}, ACK{"\x06\r"}, NAK{"\x15\r"}, RS{"\x1E\r"};
inline const std::string goAhead{"\x1B[p\r"}, improperLogon{"\x07\r"}, disconnect{"\x1B\x04\r"};
inline const std::string logon{"\x1BPG1\r"};
// The replies of a host that accepts the logon, as pagersim sends them.
inline const std::string logonAccepted{"110 1.8\r" + ACK + goAhead};
}  // namespace tap

// How many times `what` stands in `text`, overlapping ones included.
inline size_t countOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

class PagingTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        serialApplySettings();
        modemBuildInitString();
        copyField(settings.hostPhone, "5551234");
        keepStatusHistory();
        modem.onWrite = [this](const std::string& chunk) {
            noteStatus();
            hear(chunk);
        };
        modem.onDtr = [this](bool) { noteStatus(); };
    }

    // Once the program has written `heard` (after what earlier steps heard),
    // the peer says `reply` afterMs later. Steps are taken in order; a step
    // that expects "" answers along with the one before it.
    void expect(const std::string& heard, const std::string& reply, int64_t afterMs = 100)
    {
        steps.push_back({heard, reply, afterMs});
    }

    // Forgets the peer's script and what the program wrote, for the next case.
    void restartScript()
    {
        modem.clearScript();
        steps.clear();
        heardSoFar.clear();
        writes.clear();
    }
    // The virtual times at which the program wrote this chunk.
    std::vector<int64_t> writeTimesOf(const std::string& chunk) const
    {
        std::vector<int64_t> times;
        for (const auto& [atMs, written] : writes)
            if (written == chunk) times.push_back(atMs);
        return times;
    }

    // A modem that answers the reset, echoes the initialisation command and
    // answers it with code 0.
    void expectModemReady()
    {
        expect("ATZ\r", "\r\nOK\r\n");
        expect(serialPort.modemInitCommand, std::string(serialPort.modemInitCommand) + "0\r");
    }
    // The dial of the host answered with the code, the logon with the replies.
    void expectDial(const std::string& code) { expect(" 5551234\r", code + "\r", 800); }
    void expectLogon(const std::string& replies = tap::logonAccepted)
    {
        expect("\r", "ID=");
        expect(tap::logon, replies);
    }

    DirectoryEntry* addUser(const char* first, const char* last, const char* number, PagerType type,
                            uint8_t selected = 1)
    {
        DirectoryEntry* entry = newDirectoryEntry();
        copyField(entry->firstName, first);
        copyField(entry->lastName, last);
        copyField(entry->pagerNumber, number);
        entry->pagerType = type;
        entry->selected = selected;
        appendDirectoryEntry(entry);
        return entry;
    }

    // The bytes written from the first time `from` was written.
    std::string sentFrom(const std::string& from) const
    {
        const std::string& all = modem.received();
        const size_t at = all.find(from);
        return at == std::string::npos ? std::string() : all.substr(at);
    }
    int occurrences(const std::string& what) const { return static_cast<int>(countOf(modem.received(), what)); }
    std::vector<std::pair<int64_t, std::string>> writes;  // each chunk written, at its virtual time

    // The selected entries of the types as requests for the text, one message.
    static std::vector<PageRequest> requestsOfSelected(const std::string& text, std::string_view types = "123")
    {
        std::vector<PageRequest> requests;
        for (const DirectoryEntry* entry : selectedRecipients())
            if (types.find(entry->pagerType) != std::string_view::npos)
                requests.push_back(requestFor(*entry, text.c_str()));
        return requests;
    }
    // One message's page transaction on a call that is up, as the host call
    // runs it: each request paged in turn while the host stays on the line.
    std::vector<PageResult> pageTransaction(const std::vector<PageRequest>& requests)
    {
        TapSession session(line, statusLine);
        std::vector<PageResult> results;
        for (const PageRequest& request : requests)
            if (session.hostOnLine()) results.push_back(session.page(request).result);
        return results;
    }
    // The requests through the dispatcher, progress on the status line.
    std::vector<PageOutcome> deliver(const std::vector<PageRequest>& requests)
    {
        struct : DeliveryObserver {
            void underWay(size_t) override {}
            void delivered(size_t, const PageOutcome&) override {}
        } unobserved;
        DeliveryContext context{statusLine};
        return deliverPages(requests, context, unobserved);
    }

    SerialStream line;
    StatusLineProgress statusLine;
    TapSession tap{line, statusLine};  // for the replies and the logon's steps

private:
    struct Step {
        std::string heard;
        std::string reply;
        int64_t afterMs;
    };

    void hear(const std::string& chunk)
    {
        writes.emplace_back(machine.nowMs, chunk);
        heardSoFar += chunk;
        while (!steps.empty()) {
            const size_t at = heardSoFar.find(steps.front().heard);
            if (at == std::string::npos) return;
            heardSoFar.erase(0, at + steps.front().heard.size());
            modem.sayAfter(steps.front().afterMs, steps.front().reply);
            steps.pop_front();
        }
    }

    std::deque<Step> steps;
    std::string heardSoFar;
};

// The block the program must send, its checksum written out by hand.
inline std::string pageBlock(const std::string& pager, const std::string& text, const std::string& checksum)
{
    return tap::STX + pager + "\r" + text + "\r" + tap::ETX + checksum + "\r";
}
