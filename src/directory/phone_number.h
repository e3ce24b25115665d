// The display form of a telephone or pager number: dashes between the groups
// of digits by the number's length.
#pragma once

#include <string>

// Writes the formatted number into destination (at least 15 bytes): a number
// that holds a dash is copied as it is; 7 characters give 3-4, 8 give 1-3-4,
// 11 give 1-3-3-4; any other length gives an empty text.
void formatPhoneNumber(char* destination, const char* number);

// The number with its dashes left out, as USER.IDX keeps a pager number.
std::string withoutDashes(const char* number);
