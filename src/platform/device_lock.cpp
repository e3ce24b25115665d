#include "platform/device_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Takeovers of stale locks before giving up: another program may be taking
// the same stale lock at the same moment.
constexpr int takeoverAttempts = 3;

// The lock held by this process, as a plain buffer that a signal handler can use.
char heldLockPath[PATH_MAX] = "";
std::string pendingNotice;
bool noticeGiven = false;
bool exitHandlerInstalled = false;

std::string lockPath(const std::string& lockDir, const std::string& devicePath)
{
    return lockDir + "/" + lockFileName(devicePath);
}

std::string pidText(long pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

// The process id a lock file names; 0 when it names none. Old binary locks
// (a four-byte integer) are read too.
long lockOwner(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n == 4 && (text[0] < ' ' || text[3] < ' ')) {
        int32_t binary = 0;
        std::memcpy(&binary, text, 4);
        return binary;
    }
    return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

bool processAlive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// A complete lock file under a temporary name, to be linked into place.
std::string writeTemporaryLock(const std::string& lockDir, std::string& why)
{
    std::string path = lockDir + "/LTMP.XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        why = lockDir + ": " + std::strerror(errno);
        return "";
    }
    const std::string text = pidText(static_cast<long>(::getpid()));
    const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int error = errno;
    ::close(fd);
    if (written) return path;
    ::unlink(path.c_str());
    why = lockDir + ": " + std::strerror(error);
    return "";
}

// Takes the lock file at `path` in lockDir, as lockDevice describes.
LockAttempt takeLockFile(const std::string& lockDir, const std::string& path)
{
    LockAttempt attempt;
    const std::string temporary = writeTemporaryLock(lockDir, attempt.why);
    if (temporary.empty()) return attempt;
    for (int i = 0; i < takeoverAttempts; ++i) {
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            attempt.state = LockState::taken;
            break;
        }
        if (errno != EEXIST) {
            attempt.why = lockDir + ": " + std::strerror(errno);
            break;
        }
        const long owner = lockOwner(path);
        if (owner == static_cast<long>(::getpid())) {
            attempt.state = LockState::taken;
            break;
        }
        if (processAlive(owner)) {
            attempt.state = LockState::inUse;
            attempt.holder = owner;
            break;
        }
        ::unlink(path.c_str());  // stale: its process has gone
    }
    ::unlink(temporary.c_str());
    if (attempt.state == LockState::unavailable && attempt.why.empty())
        attempt.why = path + ": taken over by another program";
    return attempt;
}

void removeOwnLock(const char* path)
{
    if (lockOwner(path) == static_cast<long>(::getpid())) ::unlink(path);
}

}  // namespace

std::string lockFileName(const std::string& devicePath)
{
    char resolved[PATH_MAX];
    const std::string device = ::realpath(devicePath.c_str(), resolved) ? std::string(resolved) : devicePath;
    const size_t slash = device.find_last_of('/');
    return "LCK.." + (slash == std::string::npos ? device : device.substr(slash + 1));
}

LockAttempt lockDevice(const std::string& lockDir, const std::string& devicePath)
{
    return takeLockFile(lockDir, lockPath(lockDir, devicePath));
}

void unlockDevice(const std::string& lockDir, const std::string& devicePath)
{
    removeOwnLock(lockPath(lockDir, devicePath).c_str());
}

std::string lockDirectory()
{
    if (const char* chosen = ::secure_getenv("QUILLBEAM_LOCK_DIR"); chosen && *chosen) return chosen;
    struct stat st;
    if (::stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode)) return "/run/lock";
    return "/var/lock";
}

long holdDeviceLock(const std::string& devicePath)
{
    const std::string dir = lockDirectory();
    const std::string path = lockPath(dir, devicePath);
    // The same device again (a reopened port) keeps its lock; a name such as
    // COM1 may stand for another device once the directory changed.
    if (heldLockPath[0] && path == heldLockPath) return 0;
    releaseDeviceLock();
    const LockAttempt attempt = takeLockFile(dir, path);
    if (attempt.state == LockState::inUse) return attempt.holder;
    if (attempt.state == LockState::unavailable) {
        if (!noticeGiven) pendingNotice = "No lock on the modem: " + attempt.why;
        noticeGiven = true;
        return 0;
    }
    std::snprintf(heldLockPath, sizeof heldLockPath, "%s", path.c_str());
    if (!exitHandlerInstalled) std::atexit(releaseDeviceLock);
    exitHandlerInstalled = true;
    return 0;
}

void releaseDeviceLock()
{
    if (!heldLockPath[0]) return;
    removeOwnLock(heldLockPath);
    heldLockPath[0] = '\0';
}

void releaseDeviceLockFromSignal()
{
    if (heldLockPath[0]) ::unlink(heldLockPath);
}

void resetDeviceLockState()
{
    releaseDeviceLock();
    pendingNotice.clear();
    noticeGiven = false;
}

std::string takeDeviceLockNotice()
{
    std::string notice;
    notice.swap(pendingNotice);
    return notice;
}
