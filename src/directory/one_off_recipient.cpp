#include <cstring>

#include "common/text.h"
#include "directory/recipients.h"
#include "platform/keyboard.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"

namespace {

// A typed name is confirmed and its pager number asked for; 1 with the
// number in the buffer (15 bytes), 0 when declined or cancelled.
int askNameAndNumber(char* number)
{
    statusPrompt("Is this name correct? (Y or N)");
    if (!isYesKey(readKey())) return 0;
    statusPrompt("Please input pager number?");
    return editField(number, 14, key::enter) == 1 ? 1 : 0;
}

// The entry's first word is what is stored and paged, so it must carry every
// digit of the entry: "555 1234" would otherwise page pager 555.
bool validEntryNumber(const ToEntry& entry)
{
    return validPhoneDigits(entry.text) && countDigits(entry.first) == countDigits(entry.text);
}

void refuseNumber()
{
    statusPrompt("Incorrect Number of phone number digits Strike Any Key When Ready ...");
    beep();
    readKey();
}

// '1', '2' or '3' as chosen, 0 for ESC.
PagerType askPagerType()
{
    statusPrompt("Enter 1 for Tone - 2 for Numeric - 3 for Alpha");
    for (;;) {
        const int k = readKey();
        if (k == pagerTone || k == pagerNumeric || k == pagerAlpha) return static_cast<PagerType>(k);
        if (k == key::esc) return 0;
        beep();
    }
}

// A name keeps its words as the lookup left them (one word is the last
// name); a number is both the first name and the pager number.
void fillOneOff(DirectoryEntry& added, const ToEntry& entry, const char* number, PagerType type)
{
    if (isLetter(entry.text[0])) {
        std::strcpy(added.firstName, entry.first);
        std::strcpy(added.middleName, entry.middle);
        std::strcpy(added.lastName, entry.last);
    } else {
        std::strcpy(added.firstName, entry.first);
    }
    std::strcpy(added.pagerNumber, number);
    added.pagerType = type;
    added.selected = 1;
    added.oneOff = true;
}

OneOffResult offerOneOff(ToEntry& entry)
{
    char typed[15] = {};
    const char* number = entry.first;
    if (isLetter(entry.text[0])) {
        if (!askNameAndNumber(typed)) return OneOffResult::notAdded;
        number = typed;
        if (!validPhoneDigits(number)) {
            refuseNumber();
            return OneOffResult::notAdded;
        }
    } else if (!isDigit(entry.text[0])) {
        return OneOffResult::notAdded;
    } else if (!validEntryNumber(entry)) {
        refuseNumber();
        return OneOffResult::notAdded;
    }
    const PagerType type = askPagerType();
    if (!type) return OneOffResult::notAdded;
    DirectoryEntry* added = newDirectoryEntry();
    if (!added) return OneOffResult::memoryFull;
    fillOneOff(*added, entry, number, type);
    appendDirectoryEntry(added);
    clearStatusLine();
    return OneOffResult::added;
}

}  // namespace

OneOffResult addOneOffRecipient(ToEntry& entry)
{
    saveCursorPosition();
    const OneOffResult result = offerOneOff(entry);
    restoreCursorPosition();
    return result;
}
