// The call to the paging host over the modem: the carrier of Alpha pages.
// Its session makes the modem ready unless the delivery has, dials the host
// with busy retries, lets the line settle and logs on with TAP; it delivers
// each page as a TAP block and ends by hanging up.
#pragma once

#include <cstddef>

#include "paging/carrier.h"

PageCarrier& tapModemCarrier();

// True when phoneType is "TONE" in any letter case.
bool tonePhoneLine();

// The dial command for the host: "AT", " DT" on a tone line else " DP", a
// blank, hostPhone as stored, CR.
void composeHostDialCommand(char* command, size_t size);
