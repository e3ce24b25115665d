// Saved message texts in the file MESSAGE: each text followed by 7Fh, line
// breaks as CR LF, appended by Save; the picker lists them, inserts the chosen
// one into the memo's text and deletes the ones marked with "D".
#pragma once

#include <string>
#include <vector>

constexpr char savedMessageEnd = 0x7F;

struct SavedMessage {
    std::string text;  // line breaks as LF; as read, NUL bytes included
    bool marked = false;
};

struct SavedMessages {
    std::vector<SavedMessage> messages;
    std::string tail;  // bytes after the last 7Fh: not a message, kept as found
};

SavedMessages parseSavedMessages(const std::string& bytes);
// The file's bytes for the unmarked messages, the tail behind them.
std::string formatSavedMessages(const SavedMessages& saved);

enum class SaveResult {
    saved,
    tryAgain,  // it failed, and the operator struck a key at the report to try again
    givenUp,   // it failed, and the operator gave up with Esc
};

// Appends messageText and its terminator to MESSAGE.
SaveResult saveMessage();

// The picker behind F1 "Get Msg": inserts the chosen message at the
// insertion point, echoed at the cursor, no more than room characters and no
// further than the text area goes; returns the number inserted.
int runSavedMessagePicker(char* insertionPoint, int room);
