// The UUCP lock that Linux serial programs honour: a file LCK..<device name>
// in /run/lock (or /var/lock) holding the owner's process id as ten
// characters and a newline. The serial device takes it when it opens a port
// and keeps it until the process ends or opens another port, so that a
// restart which reopens the same port never lets another program in. While
// it holds the file it also holds a kernel lock (flock) on it, and a stale
// lock is taken over only under that kernel lock, so that two programs
// taking over the same stale lock cannot both win.
#pragma once

#include <sys/types.h>

#include <string>

enum class LockState {
    taken,        // this process holds the lock now
    inUse,        // a live process holds it
    refused,      // the lock cannot be had and the device is to be left alone
    unavailable,  // the lock directory cannot be written: go on without a lock
};

struct LockAttempt {
    LockState state = LockState::unavailable;
    long holder = 0;  // the process holding it, when inUse
    std::string why;  // what went wrong, when refused or unavailable
    // When taken by this call: the lock file, open and held with a kernel
    // lock until it is closed.
    int fd = -1;
};

// "LCK..ttyUSB0" for /dev/ttyUSB0 or for a link to it.
std::string lockFileName(const std::string& devicePath);

// The process a lock file's bytes name: ASCII digits (leading blanks, a
// trailing newline), or the old binary form, four bytes of a native int,
// where they are not ASCII digits. 0 when they name no process there can be:
// an empty or damaged file, 0, a negative or absurd number.
long lockTextOwner(const std::string& bytes);

// Creates the lock atomically in the directory for the process `pid` (0: this
// process), taking over a lock whose process has gone. A lock the process
// holds already counts as taken.
LockAttempt lockDevice(const std::string& lockDir, const std::string& devicePath, long pid = 0);
// Removes the lock when it is this process's own.
void unlockDevice(const std::string& lockDir, const std::string& devicePath);

// One look at what stands at a lock file's name, kept open: a takeover acts
// on the very file that was judged, never on one that has replaced it since.
// lockDevice is made of these steps; a test interleaves two takers with them.
class LockFileLook {
public:
    explicit LockFileLook(const std::string& path);
    ~LockFileLook();
    LockFileLook(const LockFileLook&) = delete;
    LockFileLook& operator=(const LockFileLook&) = delete;

    // Nothing stands at the name.
    bool absent() const { return fd < 0 && why.empty(); }
    // Why what stands there is no lock file (a directory, a FIFO, a link, a
    // file that cannot be read); empty for a lock file or nothing.
    const std::string& notALock() const { return why; }
    // The process the lock file names (lockTextOwner); 0 for none.
    long owner() const { return ownerPid; }

    enum class Takeover {
        removed,  // the stale lock is gone: link a new one
        changed,  // the name leads elsewhere now, or the owner lives: look again
        held,     // another program holds a kernel lock on it
        failed,   // it could not be removed: error() says why
    };
    // Removes the lock file, under a kernel lock on it, when the name still
    // leads to it and its owner is still gone at that moment.
    Takeover takeOver();
    const std::string& error() const { return failure; }

private:
    std::string path;
    std::string why;
    std::string failure;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    long ownerPid = 0;
};

// The directory of the locks: QUILLBEAM_LOCK_DIR when set (ignored for a
// set-user-id or set-group-id process), else /run/lock, else /var/lock.
std::string lockDirectory();

// The process's lock on the device it is about to open, kept (with its
// descriptor) until the process ends or another device is locked. Taken, or
// unavailable (go on without a lock; a notice is given once): the device may
// be opened; inUse or refused: it may not.
LockAttempt holdDeviceLock(const std::string& devicePath);
void releaseDeviceLock();
// For a fatal signal's handler: only unlinks the file.
void releaseDeviceLockFromSignal();
// Lets the lock go and forgets that the notice was given (a new run starts).
void resetDeviceLockState();
// Once per process, the text saying that the lock directory cannot be
// written; empty otherwise and on every later call.
std::string takeDeviceLockNotice();
