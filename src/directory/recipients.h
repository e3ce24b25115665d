// The recipients of the memo being composed: the directory entries whose
// selected mark is set, in directory order. No list of their own.
#pragma once

#include "directory/directory.h"

// 1 when a selected entry has the given type, with directoryCursor left on the
// first one; else 0.
int hasRecipientOfType(PagerType type);

// The number of entries whose selected mark is exactly 1.
int countRecipients();
