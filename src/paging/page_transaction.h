// The page transaction: one block per selected Alpha recipient, the host's
// reply to each, resends while the transaction has failed fewer than three
// times.
#pragma once

// Pages the selected Alpha entries from directoryCursor (set to
// directoryHead by the caller) to the end of the directory: 1 when each was
// accepted or refused, -1 when the transaction was abandoned.
int runPageTransaction(const char* text);
// Builds and sends the block for the entry at directoryCursor: 1, or -1 when
// no buffer could be had.
int sendPageBlock(const char* text);

// The three checksum characters of a block's bytes (STX through ETX) into
// checksum: the low 12 bits of the sum of their 7-bit values, four bits a
// character, most significant first, each as 30h plus its value.
void blockChecksum(const char* bytes, int length, char* checksum);
