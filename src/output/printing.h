// Printing a memo: the printout is written to queue.tmp in the current
// directory (made afresh, never through a link, and kept until the next
// printout) and handed to the print spooler, or copied to the printer port
// when no spooler is installed. A printout that cannot be written whole is
// not printed; the file error report says why.
#pragma once

// F3 of the message screen: prints the memo with the owner header, the date
// and time, its recipients (the selected entries), the From line and the text.
void printMemo(const char* text, const char* fromText);

// Hands the file to the print spooler; "Error in printer queue" when the
// spooler cannot take it. Always 1.
int submitToPrintSpooler(const char* fileName);
