// Who may read a file: a file that holds passwords and can be read by others
// than its owner is worth a warning, as ssh gives for a private key.
#pragma once

// True when the file (a symbolic link followed) exists and its mode lets its
// group or everyone read it.
bool readableByGroupOrOthers(const char* name);
