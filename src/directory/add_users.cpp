#include "directory/add_users.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "common/text.h"
#include "directory/directory.h"
#include "directory/name_lookup.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "screen/fields.h"
#include "screen/header_rows.h"
#include "screen/keybars.h"
#include "screen/screen.h"

namespace {

constexpr int fieldCol = 23;

struct NewUser {
    char first[20] = {};
    char middle[20] = {};
    char last[20] = {};
    char number[16] = {};
    char type[2] = {};
};

// Blanks a field's row from col to the end with the cursor hidden, then
// shows the cursor again at the field.
void blankField(int row, int col)
{
    cursorOff();
    putText(std::string(static_cast<size_t>(80 - col), ' ').c_str(), row, col, screenAttribute());
    gotoRowCol(row, fieldCol);
    cursorOn();
}

void blankNameField(NewUser& user)
{
    blankField(10, 20);
    user.first[0] = user.middle[0] = user.last[0] = '\0';
}

// The name step: 1 when a name not yet in the directory was taken, -1 when
// the operator abandoned the user.
int takeFullName(NewUser& user)
{
    for (;;) {
        gotoRowCol(10, fieldCol);
        if (enterFullName(user.first, user.middle, user.last) < 0) {
            if (screenState.cursorCol == fieldCol) {
                if (askAbort()) return -1;
            } else {
                blankNameField(user);
            }
            continue;
        }
        if (!findUserByName(user.first, user.middle, user.last)) return 1;
        status("Name is Already Entered ");
        beep();
        blankNameField(user);
    }
}

bool confirmDuplicateNumber()
{
    status("Duplicate Pager Number  Continue? (Y or N) ");
    saveCursorPosition();
    gotoRowCol(24, 43);
    const int k = readKey();
    clearStatusLine();
    restoreCursorPosition();
    return isYesKey(k);
}

void capitaliseNamePart(char* part)
{
    if (part[0]) part[0] = upcaseChar(part[0]);
}

// Appends the user's line to USER.IDX; a failed append leaves nothing of the
// line in the file and is reported before the next question.
void storeUser(NewUser& user)
{
    for (char* part : {user.first, user.middle, user.last}) capitaliseNamePart(part);
    const std::string line = userFileLine(user.first, user.middle, user.last, user.number, user.type[0]);
    if (!appendToFile(userFileName, toDosText(line))) reportWriteFailure(errno);
}

void confirmAndStore(NewUser& user)
{
    status("Is the above information correct? (Y/N) ");
    gotoRowCol(24, 40);
    if (isYesKey(readKey())) storeUser(user);
}

// One pass of the screen: the fields of one user, stored when confirmed.
void addOneUser()
{
    putText("ADDING USER", 1, 34, promptAttribute());
    NewUser user;
    clearArea(screenState.headerEndRow + 2, 0, 24, 79);
    cursorOn();
    if (takeFullName(user) < 0) return;
    if (enterPagerNumber(user.number) < 0) return;
    if (enterPagerType(user.type) < 0) return;
    confirmAndStore(user);
}

bool askAddAnother()
{
    saveCursorPosition();
    status("Add Another Name? (Y or N) ");
    gotoRowCol(24, 27);
    const int k = readKey();
    restoreCursorPosition();
    return isYesKey(k);
}

}  // namespace

int enterFullName(char* first, char* middle, char* last)
{
    putText("Enter FULL Name ", 10, 2, promptAttribute());
    gotoRowCol(10, fieldCol);
    char typed[61] = {};
    const int result = editField(typed, 60, key::enter);
    if (result == 1) splitFullName(typed, first, middle, last);
    return result;
}

int enterPagerNumber(char* number)
{
    putText(" Enter Pager Number ", 12, 2, promptAttribute());
    for (;;) {
        gotoRowCol(12, fieldCol);
        const int result = readPhoneNumber(number);
        if (result < 0) {
            if (screenState.cursorCol == fieldCol) {
                if (askAbort()) return -1;
            } else {
                blankField(12, fieldCol);
                number[0] = '\0';
            }
            continue;
        }
        if (result == 0) {
            status("Incorrect Number of phone number digits");
            beep();
        } else if (findPagerNumber(number) == 0 || confirmDuplicateNumber()) {
            return 1;
        }
        blankField(12, 22);
        number[0] = '\0';
    }
}

int enterPagerType(char* type)
{
    putText(" Enter Pager Type ", 14, 2, promptAttribute());
    status("1 - Tone, 2 - Numeric, 3- Alpha ");
    gotoRowCol(14, fieldCol);
    for (;;) {
        const int k = readKey();
        if (k == key::esc) return -1;
        if (k >= pagerTone && k <= pagerAlpha) {
            type[0] = static_cast<char>(k);
            type[1] = '\0';
            putText(pagerTypeWord(type[0]), 14, fieldCol, screenAttribute());
            return 1;
        }
        beep();
    }
}

void addUsers()
{
    clearScreen();
    do {
        addOneUser();
    } while (askAddAnother());
    cursorOff();
    reloadDirectory();
}
