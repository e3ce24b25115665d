#include "platform/keyboard.h"

#include <deque>

#include "platform/wait.h"

namespace {

std::deque<uint8_t> waitingBytes;
constexpr int64_t keyPollMs = 40;  // how long the ready test may block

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
    if (waitingBytes.empty()) waitForEvent(backend().monotonicMs() + keyPollMs, WaitPurpose::KeyPoll);
    return !waitingBytes.empty();
}

void pushBackKey(uint8_t byte) { waitingBytes.push_front(byte); }

void discardWaitingKeys() { waitingBytes.clear(); }
