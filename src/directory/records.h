// Heap records of the in-memory lists (users, groups, the queue): allocated
// one by one, zeroed, and never by throwing; a null answer means memory is full.
#pragma once

#include <new>

// The heap the records come from, as a machine whose memory may run out.
struct RecordHeap {
    // How many records may still be allocated before memory counts as full;
    // -1 for no limit. The tests set it to play a machine whose memory runs out.
    int allocationBudget = -1;
};

extern RecordHeap recordHeap;

template <class Record>
Record* allocateRecord()
{
    if (recordHeap.allocationBudget == 0) return nullptr;
    if (recordHeap.allocationBudget > 0) --recordHeap.allocationBudget;
    return new (std::nothrow) Record{};
}

// The record's reset: no limit.
void resetRecordHeap();

// Links the record in at the end of the doubly linked list (next, prev) that
// starts at head.
template <class Record>
void appendRecord(Record*& head, Record* record)
{
    Record* last = head;
    while (last && last->next) last = last->next;
    record->prev = last;
    record->next = nullptr;
    if (last)
        last->next = record;
    else
        head = record;
}
