// The memo being composed: its From line and its text, one for the whole run.
// The recipients are the selected entries of the directory.
#pragma once

struct MessageForm {
    char fromText[21] = "";      // up to 20 characters
    char messageText[240] = "";  // up to 239 characters, line breaks as LF
};

extern MessageForm messageForm;

void resetMessageForm();
