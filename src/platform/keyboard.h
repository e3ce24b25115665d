// The keyboard queue: bytes in which an ordinary
// key is its character and a function or cursor key is 0 followed by its scan
// code. Reads block in the wait primitive; one key can be pushed back so that
// the next read returns it again.
#pragma once

#include <cstdint>

namespace scan {
constexpr uint8_t f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F;
constexpr uint8_t f6 = 0x40, f7 = 0x41, f8 = 0x42, f9 = 0x43, f10 = 0x44;
constexpr uint8_t home = 0x47, up = 0x48, pageUp = 0x49, left = 0x4B, right = 0x4D;
constexpr uint8_t end = 0x4F, down = 0x50, pageDown = 0x51, insert = 0x52, del = 0x53;
constexpr uint8_t ctrlLeft = 0x73, ctrlRight = 0x74;
}  // namespace scan

namespace key {
constexpr uint8_t backspace = 0x08, enter = 0x0D, ctrlZ = 0x1A, esc = 0x1B, extended = 0x00;
}

// Blocks until a byte is waiting and returns it.
uint8_t readKeyByte();

// The keyboard-ready test of a poll loop. When nothing is waiting it first
// blocks until something happens (a key, serial bytes, the clock's next
// second), so that the loop wakes only when there may be work for it.
bool keyWaiting();

// The next readKeyByte returns this byte first.
void pushBackKey(uint8_t byte);

// Drops every byte still waiting.
void discardWaitingKeys();

// Called by the backends with the bytes of decoded key strokes.
void keyboardFeed(const uint8_t* bytes, int count);
void clearKeyboard();
