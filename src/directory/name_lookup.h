// Finding a user by the words of a typed name: the To field, the members of
// a group and the add-user screen's duplicate test all look users up here.
#pragma once

#include "directory/directory.h"

// Looks up first, middle and last (buffers of the same size). One word (last
// empty) matches the first user whose last or first name it is; a first word
// that begins with a digit matches a pager number exactly; otherwise first
// and last must match, and middle too unless it is empty. Names compare
// without regard to case. A single word is afterwards moved to last, first
// left empty. Returns 1 with the directory's cursor on the user, or 0 with it
// empty.
int findUserByName(char* first, char* middle, char* last);
// The same look-up, leaving the cursor alone: the user, or null.
DirectoryEntry* userNamed(char* first, char* middle, char* last);
