// The one-second wait that the start-up, the modem and the paging call share.
#pragma once

void delayOneSecond();
