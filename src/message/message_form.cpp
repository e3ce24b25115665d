#include "message/message_form.h"

MessageForm messageForm;

void resetMessageForm() { messageForm = MessageForm{}; }
