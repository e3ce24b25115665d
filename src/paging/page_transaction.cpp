// The page transaction of a TAP session: one block per page, the host's
// reply to each, resends while the message's transaction has failed fewer
// than three times.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "directory/records.h"
#include "paging/tap_session.h"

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

char* appendText(char* p, const std::string& text, size_t most)
{
    const size_t n = std::min(text.size(), most);
    std::copy_n(text.data(), n, p);
    return p + n;
}

void composeBlock(PageBlock& block, const PageRequest& request)
{
    char* p = block.bytes;
    *p++ = STX;
    p = appendText(p, request.pagerNumber, pagerNumberMax);
    *p++ = CR;
    p = appendText(p, request.text, messageMax);
    *p++ = CR;
    *p++ = ETX;
    blockChecksum(block.bytes, static_cast<int>(p - block.bytes), p);
    p += 3;
    *p++ = CR;
    *p = '\0';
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

void TapSession::openTransaction(int forMessage)
{
    message = forMessage;
    failures = 0;
    givenUp.clear();
}

// The message is given up: its pages not yet sent are not sent.
PageOutcome TapSession::failed(ProgressKind kind)
{
    report(kind);
    givenUp = reasonOf({kind});
    return {PageResult::failed, givenUp, {}};
}

PageOutcome TapSession::page(const PageRequest& request)
{
    if (request.message != message) openTransaction(request.message);
    if (!givenUp.empty()) return {PageResult::failed, givenUp, {}};
    report(ProgressKind::sending, request.name);
    for (;;) {
        // What is left on the line of an earlier reply (more than the host
        // was asked for, or what followed a reply that did not match) must
        // never be read as the answer to this block.
        line.dropUnread();
        if (sendBlock(request) == Block::noMemory) return failed(ProgressKind::noMemory);
        switch (readReply()) {
        case ReplyAccepted: report(ProgressKind::sent, request.name); return {PageResult::sent, {}, {}};
        case ReplyAbandon: {
            const Progress refused{ProgressKind::refused, request.name};
            progress.report(refused);
            return {PageResult::refused, reasonOf(refused), {}};
        }
        case ReplyDisconnect: {
            const Progress ended{ProgressKind::hostEnded, {}, hostLine};
            progress.report(ended);
            hostEnded = true;
            endText = reasonOf(ended);
            return {PageResult::failed, endText, {}};
        }
        default: break;
        }
        if (++failures >= failuresAllowed) return failed(ProgressKind::transmissionFailed);
        report(ProgressKind::resending);
    }
}

TapSession::Block TapSession::sendBlock(const PageRequest& request)
{
    const std::unique_ptr<PageBlock> block(allocateRecord<PageBlock>());
    if (!block) return Block::noMemory;
    composeBlock(*block, request);
    line.send(block->bytes);
    return Block::sent;
}
