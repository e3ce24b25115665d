#include "message/message_screen.h"

#include <cstring>

#include "directory/directory.h"
#include "directory/recipients.h"
#include "message/message_form.h"
#include "message/saved_messages.h"
#include "output/printing.h"
#include "paging/send_message.h"
#include "platform/keyboard.h"
#include "queue/queue_menu.h"
#include "screen/clock.h"
#include "screen/fields.h"
#include "screen/keybars.h"
#include "screen/screen.h"
#include "screen/scoped_flag.h"

namespace {

constexpr int lowestFromRow = 15;
constexpr const char* sixtyBlanks = "                                                            ";

// The question after a To field that selected nobody; its key is the answer.
int askContinueWithoutRecipients()
{
    const char* question = "No Name or Pager Number entered - Do you wish to continue? (Y or N)";
    putText(question, 24, 0, screenAttribute());
    beep();
    gotoRowCol(24, static_cast<int>(std::strlen(question)) + 1);
    cursorOn();
    const int answer = readKey();
    cursorOff();
    putText(sixtyBlanks, 24, 0, screenAttribute());
    return answer;
}

// The To field until it selects someone: the line count it returned, -1 when
// aborted, or -2 when the operator declined to go on without recipients.
int addressMemo(int firstRow)
{
    int lines = 0;
    for (;;) {
        cursorOn();
        clearSelectionMarks();
        lines = editToField(firstRow, lines);
        if (lines == -1) return -1;
        if (countRecipients() != 0) return lines;
        if (!isYesKey(askContinueWithoutRecipients())) {
            cursorOn();
            return -2;
        }
    }
}

int fromRowFor(int firstRow, int lines) { return lines > 14 - firstRow ? lowestFromRow : firstRow + lines + 1; }

void writeMemoText(int labelRow)
{
    const ScopedFlag<bool> picker(pickerEnabled, true, false);
    while (editMessageText(labelRow) == -1) cursorOn();
}

void showMessageKeyBar()
{
    putText(sixtyBlanks, 22, 0, screenAttribute());
    putText(sixtyBlanks, 23, 0, screenAttribute());
    messageKeyBar();
}

void restoreClock()
{
    clockEnabled = 1;
    clockSuppressed = 0;
}

// Save, tried again after each failure until it is done or given up.
void saveCommand()
{
    int saved;
    while ((saved = saveMessage()) == 0) {
    }
    cursorOff();
    status(saved == 1 ? "Message Saved " : "Message not saved");
}

// Runs one command key; 1 or 0 when it ends the screen with that result,
// else -1.
int runMemoCommand(int scanCode, int firstRow)
{
    switch (scanCode) {
    case scan::f1: return 1;
    case scan::f2: {
        StatusLineProgress statusLine;
        sendMemo(selectedRecipients(), statusLine);
        break;
    }
    case scan::f3: printMemo(messageForm.messageText, messageForm.fromText); break;
    case scan::f4: saveCommand(); break;
    case scan::f5:
        clearArea(firstRow, 0, 21, 79);
        clearSelectionMarks();
        break;
    case scan::f6:
        queueMenu(messageForm.messageText);
        showMessageKeyBar();
        break;
    case scan::f7: return 0;
    default: beep(); break;
    }
    return -1;
}

int memoCommands(int firstRow)
{
    for (;;) {
        const int result = runMemoCommand(readCommandKey(), firstRow);
        restoreClock();
        if (result >= 0) return result;
    }
}

// The label, the editor's key bar and the text typed below the label, a line
// break returning to column 2 meanwhile.
int typeMessageText(int labelRow)
{
    const ScopedFlag<bool> margin(newlineMargin, true, false);
    putText("Message: ", labelRow, 2, screenAttribute());
    gotoRowCol(labelRow + 1, 2);
    saveCursorPosition();
    editorKeyBar();
    restoreCursorPosition();
    cursorOn();
    status("Type Control-Z to end message");
    return editField(messageForm.messageText, 239, key::ctrlZ);
}

}  // namespace

SentMessage sendMemo(const std::vector<DirectoryEntry*>& recipients, ProgressSink& progress)
{
    const ScopedFlag<uint8_t> stillClock(clockEnabled, 0, 1);
    return sendMessage(recipients, messageForm.messageText, messageForm.fromText, progress);
}

int messageScreen(int firstRow)
{
    const int lines = addressMemo(firstRow);
    if (lines == -1) return -1;
    if (lines == -2) return 1;
    const int fromRow = fromRowFor(firstRow, lines);
    editFromField(fromRow);
    writeMemoText(fromRow + 2);
    cursorOff();
    showMessageKeyBar();
    restoreClock();
    return memoCommands(firstRow);
}

void editFromField(int row)
{
    putText("   From: ", row, 2, screenAttribute());
    gotoRowCol(row, 11);
    if (editField(messageForm.fromText, 20, key::enter) < 0) messageForm.fromText[0] = '\0';
}

int editMessageText(int labelRow)
{
    if (typeMessageText(labelRow) == 1) return 1;
    clearArea(labelRow + 1, 0, 20, 79);
    messageForm.messageText[0] = '\0';
    return -1;
}

void editorKeyBar()
{
    putText("Message:", 22, 2, screenAttribute());
    putText(" F1 ", 22, 10, promptAttribute());
    putText("Get Msg", 23, 10, screenAttribute());
    clearStatusLine();
}
