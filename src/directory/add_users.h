// The ADDING USER screen: a full name, a pager number and a pager type per
// user, appended to USER.IDX; the directory is read again at the end.
#pragma once

void addUsers();

// The name field at (10, 23); first, middle and last are 20-byte texts.
// Returns the result of editField.
int enterFullName(char* first, char* middle, char* last);
// The number field at (12, 23); number is a 16-byte text. 1 when a number
// was taken, -1 when the operator abandoned the user.
int enterPagerNumber(char* number);
// The type field at (14, 23); type is a 2-byte text. 1 when a type was
// chosen, -1 for Esc.
int enterPagerType(char* type);
