// The memo screen: the To field, the From line, the text editor and the
// commands of the message key bar.
#pragma once

#include <vector>

#include "directory/directory.h"
#include "paging/progress.h"
#include "paging/send_message.h"

// Runs one memo from firstRow down. 1 for Make, and when the operator gives up
// after an empty To field (the caller then starts a new memo); 0 for Exit; -1
// when the To field was aborted.
int messageScreen(int firstRow);

// The Send command for the memo in messageForm to the recipients, the clock
// still meanwhile.
SentMessage sendMemo(const std::vector<DirectoryEntry*>& recipients, ProgressSink& progress);

// Edits fromText on that row; ESC leaves it empty.
void editFromField(int row);

// Edits messageText below the "Message: " label on labelRow. 1 when ended with
// Ctrl-Z; -1 on ESC, with the text and its rows cleared.
int editMessageText(int labelRow);

// The key bar while the text is edited: F1 "Get Msg".
void editorKeyBar();
