#include "comm/delay.h"

#include "platform/wait.h"

void delayOneSecond() { delayMilliseconds(1000); }
