// The Send command: the modem made ready, the host called for the Alpha
// recipients, the Tone and Numeric pagers dialled, the log written.
#pragma once

// text goes to every selected recipient; fromText is the From line the log
// records beside it. 1 when the modem was ready and the pages went their way
// (each entry's outcome says how), -1 when the modem could not be made ready.
int sendMessage(const char* text, const char* fromText);
