// A data file held under an exclusive lock while it is changed, so that two
// programs on one data directory do not lose each other's changes: one
// appends while the other rewrites. The lock is flock(2) on the file itself.
// A rewrite puts a new file in the old one's place, so a lock taken on the
// old file after a wait is let go and taken again on the file the name
// stands for now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How long another holder may keep a data file's lock: it holds it only for
// one append or one rewrite.
constexpr int64_t fileLockWaitMs = 5000;

class LockedFile {
public:
    LockedFile() = default;
    ~LockedFile() { unlock(); }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    // Opens the named file (following a link; created, 0666 less the umask,
    // when missing and create is set) and locks it, waiting through the wait
    // primitive while another holder keeps it, for at most waitMs. False with
    // errno telling why: EAGAIN when the other holder kept it, EISDIR or
    // EACCES for a directory or a file that is not a regular one (a FIFO
    // nobody writes, a device), whose opening must not wait.
    bool lock(const char* name, bool create, int64_t waitMs = fileLockWaitMs);
    void unlock();

    // The whole file as it stands, read through the lock; nothing (errno
    // set) when it cannot be read.
    std::optional<std::string> read() const;

private:
    int fd = -1;
};
