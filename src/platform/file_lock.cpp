#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"
#include "platform/wait.h"

namespace {

constexpr int64_t retryMs = 50;

// The named file, opened without waiting (the open of a FIFO would wait for
// a writer), or -1 with errno; anything but a regular file is refused.
int openRegularFile(const char* name, bool create)
{
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int cause = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        ::close(fd);
        errno = cause;
        return -1;
    }
    return fd;
}

// 1 when the name still stands for the open file, 0 when a rewrite has put
// another file in its place, -1 (errno set) when the name cannot be looked at.
int stillNamed(int fd, const char* name)
{
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) != 0 || ::stat(name, &named) != 0) return errno == ENOENT ? 0 : -1;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino ? 1 : 0;
}

// A file system without locks (some network mounts) still lets the file be
// used; the program then runs as it did before it took locks.
bool locksUnsupported(int error) { return error == ENOLCK || error == EOPNOTSUPP; }

}  // namespace

bool LockedFile::lock(const char* name, bool create, int64_t waitMs)
{
    unlock();
    const int64_t deadline = monotonicMs() + waitMs;
    for (;;) {
        const int candidate = openRegularFile(name, create);
        if (candidate < 0) return false;
        if (::flock(candidate, LOCK_EX | LOCK_NB) != 0) {
            const int cause = errno;
            if (locksUnsupported(cause)) {
                fd = candidate;
                return true;
            }
            ::close(candidate);
            errno = cause;
            if (cause != EWOULDBLOCK && cause != EINTR) return false;
            const int64_t now = monotonicMs();
            if (now >= deadline) {
                errno = EAGAIN;
                return false;
            }
            delayMilliseconds(std::min(retryMs, deadline - now));
            continue;
        }
        const int named = stillNamed(candidate, name);
        if (named == 1) {
            fd = candidate;
            return true;
        }
        const int cause = errno;
        ::close(candidate);  // replaced while the lock was awaited: lock the new file
        errno = cause;
        if (named == -1) return false;
        if (monotonicMs() >= deadline) {
            errno = EAGAIN;
            return false;
        }
    }
}

void LockedFile::unlock()
{
    if (fd < 0) return;
    ::close(fd);  // lets the lock go
    fd = -1;
}

std::optional<std::string> LockedFile::read() const
{
    std::string bytes;
    char chunk[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return bytes;
        bytes.append(chunk, static_cast<size_t>(n));
        at += n;
    }
}
