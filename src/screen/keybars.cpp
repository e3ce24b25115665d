/*
 * Paints each bar as a title at column 2 and one slot per key, eight columns apart, with the cap
 * on row 22 and its name below it. The bar functions pass drawBar their own names and count;
 * drawBar erases nothing, so whatever its text does not cover stays on the screen.
 */
#include "screen/keybars.h"

#include "common/settings_record.h"
#include "platform/backend.h"
#include "screen/screen.h"

namespace {

void drawBar(const char* title, const char* const* names, int count)
{
    static const char* const caps[] = {" F1 ", " F2 ", " F3 ", " F4 ", " F5 ", " F6 ", " F7 "};
    putText(title, 22, 2, screenAttribute());
    // count may be 7 at most, the length of caps. A slot starts at 10 + 8 * k, so F3 (k = 2)
    // stands at column 26.
    for (int k = 0; k < count; ++k) {
        const int col = 10 + 8 * k;
        putText(caps[k], 22, col, promptAttribute());
        putText(names[k], 23, col, screenAttribute());
    }
}

}  // namespace

void mainKeyBar()
{
    static const char* const names[] = {"Make", "User", "Util", "Tel Dir", "List Q", "Dos"};
    cursorOff();
    drawBar("MAIN: ", names, 6);
}

void userKeyBar()
{
    static const char* const names[] = {"ADD", "Delete", "List", "Group", "Exit"};
    cursorOff();
    drawBar("USER: ", names, 5);
}

void groupKeyBar()
{
    static const char* const names[] = {"Add G", "Del G", "List", "Add U", "Del U", "Exit"};
    cursorOff();
    drawBar("Group", names, 6);
}

void messageKeyBar()
{
    static const char* const names[] = {"Make", "Send", "Print", "Save", "Clear", "Queue", "Exit"};
    drawBar("Message:", names, 7);
    clearStatusLine();
}

void queueKeyBar()
{
    static const char* const names[] = {"Q Msg", "List", "Q Del", "Exit"};
    drawBar("QUEUE:", names, 4);
    // Columns 42, 50 and 58 are the slots of F5 to F7, which four names leave undrawn; the blanks
    // remove a message bar's last three keys.
    for (int row = 22; row <= 23; ++row)
        for (int col : {42, 50, 58}) putText("     ", row, col, screenAttribute());
}

void beep()
{
    // Each unit of the alarm time lasts ten milliseconds; 0 is silent.
    const int lengthMs = 10 * settings.alarmTime;
    if (lengthMs > 0) backend().beep(lengthMs);
}
