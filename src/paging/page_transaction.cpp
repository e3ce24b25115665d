#include "paging/page_transaction.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "comm/serial_port.h"
#include "directory/directory.h"
#include "directory/records.h"
#include "paging/host_call.h"
#include "paging/host_reply.h"
#include "screen/screen.h"
#include "screen/settings_record.h"

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char CR = 0x0D;
constexpr int pagerNumberMax = 14;
constexpr int messageMax = 239;
constexpr int failuresAllowed = 3;

// The longest block: STX, number, CR, text, CR, ETX, checksum, CR, and the terminator.
struct PageBlock {
    char bytes[1 + pagerNumberMax + 1 + messageMax + 1 + 1 + 3 + 1 + 1];
};

char* appendText(char* p, const char* text, size_t most)
{
    const size_t n = strnlen(text, most);
    std::memcpy(p, text, n);
    return p + n;
}

void composeBlock(PageBlock& block, const char* pagerNumber, const char* text)
{
    char* p = block.bytes;
    *p++ = STX;
    p = appendText(p, pagerNumber, pagerNumberMax);
    *p++ = CR;
    p = appendText(p, text, messageMax);
    *p++ = CR;
    *p++ = ETX;
    blockChecksum(block.bytes, static_cast<int>(p - block.bytes), p);
    p += 3;
    *p++ = CR;
    *p = '\0';
}

// What is left on the line of an earlier reply (more than the host was
// asked for, or what followed a reply that did not match) must never be
// read as the answer to the next block.
void discardEarlierReplies()
{
    ringFlush();
    uartDrain();
}

// The host's last words; a host that ends the call without a word still
// leaves the operator a reason.
void reportDisconnect()
{
    status(lineBuffer[0] ? lineBuffer : "Transmission Error - Can Not Send Message");
}

// Sends the block until the host settles it: 1 accepted or refused, -1 when
// the transaction ends. The failure count belongs to the whole transaction.
int pageRecipient(const char* text, const char* name, int& failures)
{
    for (;;) {
        discardEarlierReplies();
        if (sendPageBlock(text) == -1) {
            status("Not Enough Memory/0");
            return -1;
        }
        switch (readHostReply()) {
        case ReplyAccepted:
            directoryCursor->outcome = pageSent;
            showComposedStatus("Page Sent to ", name, "");
            return 1;
        case ReplyAbandon:
            directoryCursor->outcome = pageRefused;
            showComposedStatus("", name, " has illegal ALPHA pager number");
            return 1;
        case ReplyDisconnect:
            reportDisconnect();
            hostCallUp = 0;  // the host has hung up
            return -1;
        default: break;
        }
        if (++failures >= failuresAllowed) {
            status("Transmission Error - Can Not Send Message");
            return -1;
        }
        status("Resending Message");
    }
}

}  // namespace

void blockChecksum(const char* bytes, int length, char* checksum)
{
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) sum += static_cast<uint8_t>(bytes[i]) & 0x7F;
    checksum[0] = static_cast<char>('0' + (sum >> 8 & 0xF));
    checksum[1] = static_cast<char>('0' + (sum >> 4 & 0xF));
    checksum[2] = static_cast<char>('0' + (sum & 0xF));
}

int runPageTransaction(const char* text)
{
    int failures = 0;
    for (; directoryCursor; directoryCursor = directoryCursor->next) {
        if (directoryCursor->selected != 1 || directoryCursor->pagerType != pagerAlpha) continue;
        char name[64];
        composeFullName(name);
        showComposedStatus("Sending Message To ", name, "");
        if (pageRecipient(text, name, failures) == -1) return -1;
        if (settings.logEnabled == 1) directoryCursor->delivered = 1;
    }
    return 1;
}

int sendPageBlock(const char* text)
{
    const std::unique_ptr<PageBlock> block(allocateRecord<PageBlock>());
    if (!block) return -1;
    composeBlock(*block, directoryCursor->pagerNumber, text);
    serialSendString(block->bytes);
    return 1;
}
