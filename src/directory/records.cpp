/*
 * Defines the one allocation budget that allocateRecord counts down, and its reset.
 */
#include "directory/records.h"

RecordHeap recordHeap;

void resetRecordHeap() { recordHeap = RecordHeap{}; }
