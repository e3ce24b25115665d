// Heap records of the in-memory lists (users, groups, the queue): allocated
// one by one, zeroed, and never by throwing; a null answer means memory is full.
#pragma once

#include <new>

// How many records may still be allocated before memory counts as full; -1
// for no limit. The tests set it to play a machine whose memory runs out.
extern int recordAllocationBudget;

template <class Record>
Record* allocateRecord()
{
    if (recordAllocationBudget == 0) return nullptr;
    if (recordAllocationBudget > 0) --recordAllocationBudget;
    return new (std::nothrow) Record{};
}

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
