// NAME.IDX: the owner's five lines, asked for on the first run.
#pragma once

// The first-run check: returns when NAME.IDX exists or has just been written.
void ensureOwnerInfo();
