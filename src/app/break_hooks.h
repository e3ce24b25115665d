// Ctrl-Break: while the main loop runs, the break key hangs up and resets the
// modem, closes every file and removes the serial driver; the wait primitive
// then throws BreakRestart and the main loop starts again from its restart
// point. Ctrl-C is no key to this program (the key decoder drops it).
#pragma once

// Written only by the functions below.
struct BreakHooksRecord {
    bool installed = false;  // the break key is hooked into the wait primitive
    // Set while the break work runs: its one-second hang-up waits, and a
    // second break struck meanwhile is not acted on.
    bool busy = false;
};

extern BreakHooksRecord breakHooks;

// Hooks the break key into the wait primitive; nothing when hooked.
int installBreakHooks();
// Takes the break key and the timer tick away again.
int removeBreakHooks();

// The break work; false, with nothing done, while a break is being handled.
bool performBreak();
