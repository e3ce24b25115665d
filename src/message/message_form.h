// The memo being composed: its From line and its text, one for the whole run.
// The recipients are the selected entries of the directory. The memo screen
// and the picker write it; a caller elsewhere through setMemoText and
// setMemoFrom.
#pragma once

struct MessageForm {
    char fromText[21] = "";      // up to 20 characters
    char messageText[240] = "";  // up to 239 characters, line breaks as LF
};

extern MessageForm messageForm;

// The memo's text or From line, cut to its field's room.
void setMemoText(const char* text);
void setMemoFrom(const char* from);

void resetMessageForm();
