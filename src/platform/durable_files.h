// Directories whose entries must outlive a crash: each change of an entry
// (a file made, renamed or removed) is followed by an fsync of the
// directory, and a failure of that fsync is reported, not ignored. With
// replaceFileAtomically (files.h) for the files' contents, a spool can say
// "on disk" and mean it.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Makes the directory (0777 less the umask) when it is missing and syncs its
// parent; true when it is there as a directory.
bool makeDirectoryDurably(const std::string& path);

// fsync of the directory itself: its entries reach the disk.
bool syncDirectoryEntries(const std::string& path);

// The names in the directory, "." and ".." left out, sorted; nothing (errno
// set) when it cannot be read.
std::optional<std::vector<std::string>> directoryNames(const std::string& path);

// rename(2), then the directories of both names synced. False with errno,
// ENOENT when the source was gone.
bool renameDurably(const std::string& from, const std::string& to);

// unlink(2), then its directory synced.
bool removeDurably(const std::string& path);

// True for a regular file (not a link, a directory, a FIFO).
bool isRegularFile(const std::string& path);

// An exclusive lock on a file (created when missing) that only one process
// holds at a time, taken without waiting and kept until the claim ends or
// the process does.
class ExclusiveClaim {
public:
    ExclusiveClaim() = default;
    ~ExclusiveClaim() { release(); }
    ExclusiveClaim(const ExclusiveClaim&) = delete;
    ExclusiveClaim& operator=(const ExclusiveClaim&) = delete;

    // False (errno EWOULDBLOCK) while another process holds it.
    bool take(const std::string& path);
    void release();
    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};
