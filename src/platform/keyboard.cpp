#include "platform/keyboard.h"

#include <deque>
#include <limits>

#include "platform/wait.h"

namespace {

std::deque<uint8_t> waitingBytes;

}  // namespace

void keyboardFeed(const uint8_t* bytes, int count) { waitingBytes.insert(waitingBytes.end(), bytes, bytes + count); }

void clearKeyboard() { waitingBytes.clear(); }

uint8_t readKeyByte()
{
    while (waitingBytes.empty()) waitForEvent(backend().monotonicMs() + 1000, WaitPurpose::Key);
    const uint8_t byte = waitingBytes.front();
    waitingBytes.pop_front();
    return byte;
}

bool keyWaiting()
{
    // No deadline of its own: the wait ends with the next event, the clock's
    // next second at the latest.
    if (waitingBytes.empty()) waitForEvent(std::numeric_limits<int64_t>::max(), WaitPurpose::KeyPoll);
    return !waitingBytes.empty();
}

void pushBackKey(uint8_t byte) { waitingBytes.push_front(byte); }

void discardWaitingKeys() { waitingBytes.clear(); }
