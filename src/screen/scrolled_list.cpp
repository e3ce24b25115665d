/*
 * Holds the parts of the list screens that do not depend on the record type; browseList and
 * moveListCursor call them between their own steps.
 */
#include "screen/scrolled_list.h"

#include <string>

namespace {

constexpr const char* exitHint = "Strike Enter key to exit - cursor up and down keys to scroll";

void waitForEnter()
{
    while (readKey() != key::enter) beep();
}

}  // namespace

void showEmptyList(const char* text)
{
    // This blanks the status line as well, so the hint has to come after it.
    showStatus(text, 0, 0, screenAttribute());
    status(exitHint);
    waitForEnter();
}

void showListHint(bool deleteMode)
{
    if (deleteMode)
        status((std::string("D to delete entry ") + exitHint).c_str());
    else
        status(exitHint);
}

void scrollListRows(bool down)
{
    if (down)
        scrollListUp(1, screenAttribute());
    else
        scrollListDown(1, screenAttribute());
}

void showDeleteMark(bool marked, int row)
{
    if (marked)
        putText("D", row, 0, promptAttribute());
    else
        putText(" ", row, 0, screenAttribute());
    // putText leaves the cursor in column 1.
    gotoRowCol(row, 0);
}
