// The QUEUE menu of the message screen and its Q Msg command, which queues
// the memo for each of its recipients at a typed date and time.
#pragma once

// F1 "Q Msg", F2 "List", F3 "Q Del"; F4 returns to the message screen.
// memoText is the text of the memo on the message screen.
void queueMenu(const char* memoText);

// One QueueEntry per selected recipient of the memo, in directory order, each
// with its own copy of memoText.
void queueMessage(const char* memoText);
