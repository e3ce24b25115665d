// The Send command: the modem made ready, the host called for the Alpha
// recipients, the Tone and Numeric pagers dialled, the log written.
#pragma once

// text goes to every selected recipient; fromText is the From line the log
// records beside it.
void sendMessage(const char* text, const char* fromText);
