// The Send command: the modem made ready, the host called for the Alpha
// recipients, the Tone and Numeric pagers dialled, the log written.
#pragma once

void sendMessage(const char* text);
