#include "message/message_form.h"

#include "common/settings_record.h"

MessageForm messageForm;

void setMemoText(const char* text) { copyField(messageForm.messageText, text); }
void setMemoFrom(const char* from) { copyField(messageForm.fromText, from); }

void resetMessageForm() { messageForm = MessageForm{}; }
