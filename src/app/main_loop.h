// The main menu: hooks and serial driver installed, the main screen drawn, the
// keyboard polled with the queue dispatched while no key waits, the command
// screens opened by the function keys, and the exit sequence on F6.
#pragma once

#include <cstdint>

void mainLoop();

// Runs the main-menu command of an extended key; false after F6.
bool runMainCommand(uint8_t scanCode);
void redrawMainScreen();
void userMenu();
