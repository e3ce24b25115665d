// The UUCP lock that Linux serial programs honour: a file LCK..<device name>
// in /run/lock (or /var/lock) holding the owner's process id as ten
// characters and a newline. The serial device takes it when it opens a port
// and keeps it until the process ends or opens another port, so that a
// restart which reopens the same port never lets another program in.
#pragma once

#include <string>

enum class LockState {
    taken,        // this process holds the lock now
    inUse,        // a live process holds it
    unavailable,  // the lock directory cannot be written: go on without a lock
};

struct LockAttempt {
    LockState state = LockState::unavailable;
    long holder = 0;    // the process holding it, when inUse
    std::string why;    // what went wrong, when unavailable
};

// "LCK..ttyUSB0" for /dev/ttyUSB0 or for a link to it.
std::string lockFileName(const std::string& devicePath);

// Creates the lock atomically in the directory, taking over a lock whose
// process has gone. A lock this process holds already counts as taken.
LockAttempt lockDevice(const std::string& lockDir, const std::string& devicePath);
// Removes the lock when it is this process's own.
void unlockDevice(const std::string& lockDir, const std::string& devicePath);

// The directory of the locks: QUILLBEAM_LOCK_DIR when set (ignored for a
// set-user-id or set-group-id process), else /run/lock, else /var/lock.
std::string lockDirectory();

// The process's lock on the device it has open, released when the process
// ends. 0 when taken (or when no lock can be had), else the holder's id.
long holdDeviceLock(const std::string& devicePath);
void releaseDeviceLock();
// For a fatal signal's handler: only unlinks the file.
void releaseDeviceLockFromSignal();
// Lets the lock go and forgets that the notice was given (a new run starts).
void resetDeviceLockState();
// Once per process, the text saying that the lock directory cannot be
// written; empty otherwise and on every later call.
std::string takeDeviceLockNotice();
