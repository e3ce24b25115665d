// The memo screen: the To field, the From line, the text editor and the
// commands of the message key bar.
#pragma once

#include <vector>

#include "directory/directory.h"
#include "paging/progress.h"
#include "paging/send_message.h"

// How a memo screen ended.
enum class MemoEnd {
    newMemo,  // Make, or the operator gave up after an empty To field: the caller starts a new memo
    exit,     // Exit
    aborted,  // the To field was aborted
};

// Runs one memo from firstRow down.
MemoEnd messageScreen(int firstRow);

// The Send command for the memo in messageForm to the recipients by the
// routing's carriers, the clock still meanwhile.
SentMessage sendMemo(const std::vector<DirectoryEntry*>& recipients, ProgressSink& progress,
                     const SendRouting& routing = {});

// Edits fromText on that row; ESC leaves it empty.
void editFromField(int row);

enum class MessageTextEnd {
    ended,    // Ctrl-Z
    escaped,  // ESC: the text and its rows are cleared
};

// Edits messageText below the "Message: " label on labelRow.
MessageTextEnd editMessageText(int labelRow);

// The key bar while the text is edited: F1 "Get Msg".
void editorKeyBar();
