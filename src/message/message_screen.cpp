#include "message/message_screen.h"

#include <cstring>
#include <optional>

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

// How the To field ended.
enum class Addressing {
    addressed,  // someone is selected; `lines` holds the field's line count
    aborted,    // Esc and yes to the abort question
    declined,   // nobody selected, and the operator did not go on
};

// The To field until it selects someone.
Addressing addressMemo(int firstRow, int& lines)
{
    lines = 0;
    for (;;) {
        cursorOn();
        clearSelectionMarks();
        lines = editToField(firstRow, lines);
        if (lines == -1) return Addressing::aborted;
        if (countRecipients() != 0) return Addressing::addressed;
        if (!isYesKey(askContinueWithoutRecipients())) {
            cursorOn();
            return Addressing::declined;
        }
    }
}

int fromRowFor(int firstRow, int lines) { return lines > 14 - firstRow ? lowestFromRow : firstRow + lines + 1; }

void writeMemoText(int labelRow)
{
    const SavedMessagesOffered picker;
    while (editMessageText(labelRow) == MessageTextEnd::escaped) cursorOn();
}

void showMessageKeyBar()
{
    putText(sixtyBlanks, 22, 0, screenAttribute());
    putText(sixtyBlanks, 23, 0, screenAttribute());
    messageKeyBar();
}

// Save, tried again after each failure until it is done or given up.
void saveCommand()
{
    SaveResult saved;
    while ((saved = saveMessage()) == SaveResult::tryAgain) {
    }
    cursorOff();
    status(saved == SaveResult::saved ? "Message Saved " : "Message not saved");
}

// Runs one command key; the screen's end when the key ends it.
std::optional<MemoEnd> runMemoCommand(int scanCode, int firstRow)
{
    switch (scanCode) {
    case scan::f1: return MemoEnd::newMemo;
    case scan::f2: {
        CarriersFile carriers;
        if (!readCarriersForScreen(carriers)) break;
        StatusLineProgress statusLine;
        sendMemo(selectedRecipients(), statusLine, routingOf(carriers));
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
    case scan::f7: return MemoEnd::exit;
    default: beep(); break;
    }
    return std::nullopt;
}

MemoEnd memoCommands(int firstRow)
{
    for (;;) {
        const std::optional<MemoEnd> end = runMemoCommand(readCommandKey(), firstRow);
        resumeClock();  // a command may have covered the header and held the clock
        if (end) return *end;
    }
}

// The label, the editor's key bar and the text typed below the label, a line
// break returning to column 2 meanwhile.
int typeMessageText(int labelRow)
{
    const LineBreaksToMargin margin;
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

SentMessage sendMemo(const std::vector<DirectoryEntry*>& recipients, ProgressSink& progress, const SendRouting& routing)
{
    const ClockStopped stillClock;
    return sendMessage(recipients, messageForm.messageText, messageForm.fromText, progress, routing);
}

MemoEnd messageScreen(int firstRow)
{
    int lines = 0;
    switch (addressMemo(firstRow, lines)) {
    case Addressing::aborted: return MemoEnd::aborted;
    case Addressing::declined: return MemoEnd::newMemo;
    case Addressing::addressed: break;
    }
    const int fromRow = fromRowFor(firstRow, lines);
    editFromField(fromRow);
    writeMemoText(fromRow + 2);
    cursorOff();
    showMessageKeyBar();
    resumeClock();  // the picker may have held it
    return memoCommands(firstRow);
}

void editFromField(int row)
{
    putText("   From: ", row, 2, screenAttribute());
    gotoRowCol(row, 11);
    if (editField(messageForm.fromText, 20, key::enter) < 0) messageForm.fromText[0] = '\0';
}

MessageTextEnd editMessageText(int labelRow)
{
    if (typeMessageText(labelRow) == 1) return MessageTextEnd::ended;
    clearArea(labelRow + 1, 0, 20, 79);
    messageForm.messageText[0] = '\0';
    return MessageTextEnd::escaped;
}

void editorKeyBar()
{
    putText("Message:", 22, 2, screenAttribute());
    putText(" F1 ", 22, 10, promptAttribute());
    putText("Get Msg", 23, 10, screenAttribute());
    clearStatusLine();
}
