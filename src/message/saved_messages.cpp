#include "message/saved_messages.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "common/text.h"
#include "message/message_form.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "screen/error_prompts.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"

namespace {

constexpr int textColumn = 3;
constexpr int shownChars = 74;     // of a row written when the picker opens
constexpr int scrolledChars = 73;  // of a row brought in by scrolling: " ..." ends at column 79
constexpr int lastListRow = 24;
constexpr int scrollRow = 22;  // the list scrolls rows 0 to 22

// A message as listed: up to its first NUL, each line break or other
// control character as a blank.
std::string listedText(const std::string& text)
{
    std::string shown = text.substr(0, text.find('\0'));
    for (char& c : shown)
        if (static_cast<uint8_t>(c) < ' ') c = ' ';
    return shown;
}

void writeRow(const SavedMessage& message, int row, bool scrolled)
{
    const std::string text = listedText(message.text);
    const size_t room = scrolled ? scrolledChars : shownChars;
    std::string line = text.substr(0, room);
    if (scrolled && text.size() > room) line += " ...";
    if (!scrolled && text.size() >= room) line += "...";
    putText(line.c_str(), row, textColumn, screenAttribute());
    gotoRowCol(row, 0);
    putChar(message.marked ? 'D' : ' ', message.marked ? promptAttribute() : screenAttribute(), false);
}

int reportFailure(int error)
{
    const int answer = reportDosError(1, error);
    restoreCursorPosition();
    return answer;
}

bool anyMarked(const SavedMessages& saved)
{
    return std::any_of(saved.messages.begin(), saved.messages.end(), [](const SavedMessage& m) { return m.marked; });
}

enum class Deletion { done, changedMeanwhile, failed };

// Rewrites MESSAGE without the marked messages, under the lock that Save
// takes too, from the file as it stands now: another program may have saved
// a message since the picker read it. A save only adds to the end, so the
// messages the operator saw are still at the start, where the marks apply.
// When they are not (another program deleted some), the marks cannot be
// matched to messages and nothing is deleted.
Deletion rewriteWithoutMarked(const std::string& seen, const SavedMessages& saved, int& error)
{
    LockedFile file;
    std::optional<std::string> now;
    if (!file.lock(savedMessagesFileName, false) || !(now = file.read())) {
        error = errno;
        return Deletion::failed;
    }
    if (now->compare(0, seen.size(), seen) != 0) return Deletion::changedMeanwhile;
    SavedMessages current = parseSavedMessages(*now);
    const size_t shown = std::min(saved.messages.size(), current.messages.size());
    for (size_t i = 0; i < shown; ++i) current.messages[i].marked = saved.messages[i].marked;
    if (replaceFileAtomically(savedMessagesFileName, formatSavedMessages(current))) return Deletion::done;
    error = errno;
    return Deletion::failed;
}

// The marked messages leave the file when the operator agrees. A report
// waits for its key with the lock let go.
void deleteMarked(const std::string& seen, const SavedMessages& saved)
{
    if (!anyMarked(saved) || !askYesNo("Delete the marked messages? (Y or N)")) return;
    int error = 0;
    switch (rewriteWithoutMarked(seen, saved, error)) {
    case Deletion::done: return;
    case Deletion::failed: reportFailure(error); return;
    case Deletion::changedMeanwhile:
        status("Saved messages changed meanwhile - none deleted Strike Any Key When Ready ...");
        beep();
        readKey();
        return;
    }
}

// Copies the message's text to the insertion point as typing would have:
// characters from blank to "z" and line breaks, within the room and the
// text area.
int insertMessage(const std::string& text, char* point, int room)
{
    int copied = 0;
    for (const char c : text) {
        if (c == '\0' || copied >= room) break;
        if (c == '\n') {
            if (screenState.cursorRow >= 20) break;
            putChar('\n', screenAttribute(), true);
        } else if (c >= ' ' && c <= 'z') {
            if (textAreaFull()) break;
            echoFieldChar(c);
        } else {
            continue;
        }
        point[copied++] = c;
    }
    point[copied] = '\0';
    return copied;
}

struct PickerList {
    SavedMessages& saved;
    int current = 0;
    int row = 0;

    int count() const { return static_cast<int>(saved.messages.size()); }

    void showFirstPage()
    {
        clearScreen();
        for (int i = 0; i < count() && i <= lastListRow; ++i)
            writeRow(saved.messages[static_cast<size_t>(i)], i, false);
        gotoRowCol(0, 0);
        cursorOn();
    }

    void down()
    {
        if (current + 1 >= count()) {
            beep();
            return;
        }
        ++current;
        if (row != scrollRow) {
            gotoRowCol(++row, 0);
            return;
        }
        cursorOff();
        scrollListUp(1, screenAttribute());
        writeRow(saved.messages[static_cast<size_t>(current)], row, true);
        gotoRowCol(row, 0);
        cursorOn();
    }

    void up()
    {
        if (row != 0) {
            if (current == 0) return;
            --current;
            gotoRowCol(--row, 0);
            return;
        }
        if (current == 0) {
            beep();
            return;
        }
        --current;
        cursorOff();
        scrollListDown(1, screenAttribute());
        writeRow(saved.messages[static_cast<size_t>(current)], 0, true);
        gotoRowCol(0, 0);
        cursorOn();
    }

    void toggleMark()
    {
        if (count() == 0) return;
        SavedMessage& message = saved.messages[static_cast<size_t>(current)];
        message.marked = !message.marked;
        putChar(message.marked ? 'D' : ' ', message.marked ? promptAttribute() : screenAttribute(), false);
    }

    // The chosen message, or nullptr for Esc.
    const SavedMessage* choose()
    {
        for (;;) {
            const int k = readKey();
            if (k == extendedKey(scan::down))
                down();
            else if (k == extendedKey(scan::up))
                up();
            else if (k == 'd' || k == 'D')
                toggleMark();
            else if (k == key::enter)
                return count() ? &saved.messages[static_cast<size_t>(current)] : nullptr;
            else if (k == key::esc)
                return nullptr;
        }
    }
};

// The file's bytes, read under its lock, so that no save is read half done;
// nothing, errno set, when it cannot be read.
std::optional<std::string> readSavedMessagesFile()
{
    LockedFile file;
    if (!file.lock(savedMessagesFileName, false)) return std::nullopt;
    return file.read();
}

// The file's bytes and its messages; false, after the report, when it cannot
// be read, and false without one when there is no memory for it.
bool loadSavedMessages(std::string& bytes, SavedMessages& saved)
{
    try {
        auto read = readSavedMessagesFile();
        if (!read) {
            reportFailure(errno);
            return false;
        }
        bytes = std::move(*read);
        saved = parseSavedMessages(bytes);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

SavedMessages parseSavedMessages(const std::string& bytes)
{
    SavedMessages saved;
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == savedMessageEnd) {
            saved.messages.push_back({text, false});
            text.clear();
        } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;  // the CR of a CR LF line end
        } else {
            text.push_back(c);
        }
    }
    const size_t lastEnd = bytes.rfind(savedMessageEnd);
    saved.tail = lastEnd == std::string::npos ? bytes : bytes.substr(lastEnd + 1);
    return saved;
}

std::string formatSavedMessages(const SavedMessages& saved)
{
    std::string bytes;
    for (const SavedMessage& message : saved.messages)
        if (!message.marked) bytes += toDosText(message.text) + savedMessageEnd;
    return bytes + saved.tail;
}

// A save that fails (a full disk) leaves nothing of the message in the file.
// It appends under the file's lock, so that a deletion in another program
// cannot rewrite the file from a copy read before the save.
SaveResult saveMessage()
{
    errno = 0;
    LockedFile file;
    if (file.lock(savedMessagesFileName, true) &&
        appendToFile(savedMessagesFileName, toDosText(messageForm.messageText) + savedMessageEnd))
        return SaveResult::saved;
    const int error = errno ? errno : EIO;
    file.unlock();  // not held while the report waits for a key
    return reportFailure(error) == -1 ? SaveResult::givenUp : SaveResult::tryAgain;
}

int runSavedMessagePicker(char* insertionPoint, int room)
{
    std::string seen;
    SavedMessages saved;
    if (!loadSavedMessages(seen, saved)) return 0;
    const int keptRow = screenState.cursorRow, keptCol = screenState.cursorCol;
    saveScreen();
    PickerList list{saved};
    list.showFirstPage();
    const SavedMessage* chosen = list.choose();
    cursorOff();
    deleteMarked(seen, saved);
    gotoRowCol(keptRow, keptCol);
    restoreScreen();
    cursorOn();
    return chosen ? insertMessage(chosen->text, insertionPoint, room) : 0;
}
