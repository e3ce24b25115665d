#include "platform/device_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Looks at the lock before giving up: another program may be taking over
// the same stale lock at the same moment, which takes it microseconds.
constexpr int takeoverAttempts = 10;
// Linux gives no process an id above this (PID_MAX_LIMIT).
constexpr long largestPid = 4194304;
// Enough of a lock file for its id in either form.
constexpr size_t lockTextLength = 32;

// The lock held by this process, as plain data that a signal handler can
// use, and the notice of a lock that could not be taken.
struct DeviceLockState {
    char heldLockPath[PATH_MAX] = "";
    int heldLockFd = -1;
    std::string pendingNotice;
    bool noticeGiven = false;
};

DeviceLockState lockState;
// Process-level: the exit handler is registered once for the process.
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

long ownPid() { return static_cast<long>(::getpid()); }

long plausiblePid(long pid) { return pid > 0 && pid <= largestPid ? pid : 0; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The id of ASCII lock text: blanks, an optional sign, digits, blanks. False
// when the bytes are not of that form.
bool asciiPid(const std::string& bytes, long& pid)
{
    size_t i = 0;
    while (i < bytes.size() && isBlank(bytes[i])) ++i;
    const bool negative = i < bytes.size() && bytes[i] == '-';
    if (i < bytes.size() && (bytes[i] == '-' || bytes[i] == '+')) ++i;
    const size_t digits = i;
    long value = 0;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        if (value <= largestPid) value = value * 10 + (bytes[i] - '0');
    if (i == digits) return false;
    while (i < bytes.size() && isBlank(bytes[i])) ++i;
    if (i != bytes.size()) return false;
    pid = negative ? 0 : plausiblePid(value);
    return true;
}

bool processAlive(long pid)
{
    return plausiblePid(pid) != 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

long ownerOfOpenLock(int fd)
{
    char text[lockTextLength];
    const ssize_t n = ::pread(fd, text, sizeof text, 0);
    return n > 0 ? lockTextOwner(std::string(text, static_cast<size_t>(n))) : 0;
}

const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a plain file";
}

// A complete lock file under a temporary name, held with a kernel lock, to be
// linked into place.
struct TemporaryLock {
    std::string path;
    int fd = -1;

    ~TemporaryLock()
    {
        if (path.empty()) return;
        ::unlink(path.c_str());
        if (fd >= 0) ::close(fd);
    }
};

bool writeTemporaryLock(const std::string& lockDir, long pid, TemporaryLock& temporary, std::string& why)
{
    std::string path = lockDir + "/LTMP.XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        why = lockDir + ": " + std::strerror(errno);
        return false;
    }
    temporary.path = path;
    temporary.fd = fd;
    const std::string text = pidText(pid);
    if (::fchmod(fd, 0644) != 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        why = lockDir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Takes the lock file at `path` in lockDir, as lockDevice describes.
LockAttempt takeLockFile(const std::string& lockDir, const std::string& path, long pid)
{
    LockAttempt attempt;
    TemporaryLock temporary;
    if (!writeTemporaryLock(lockDir, pid, temporary, attempt.why)) return attempt;
    for (int i = 0; i < takeoverAttempts; ++i) {
        if (::link(temporary.path.c_str(), path.c_str()) == 0) {
            attempt.state = LockState::taken;
            attempt.fd = temporary.fd;
            temporary.fd = -1;
            return attempt;
        }
        if (errno != EEXIST) {
            attempt.why = lockDir + ": " + std::strerror(errno);
            return attempt;
        }
        LockFileLook look(path);
        if (look.absent()) continue;
        if (!look.notALock().empty()) {
            attempt.state = LockState::refused;
            attempt.why = look.notALock();
            return attempt;
        }
        if (look.owner() == pid) {
            attempt.state = LockState::taken;
            return attempt;
        }
        if (processAlive(look.owner())) {
            attempt.state = LockState::inUse;
            attempt.holder = look.owner();
            return attempt;
        }
        switch (look.takeOver()) {
        case LockFileLook::Takeover::removed:
        case LockFileLook::Takeover::changed: break;
        case LockFileLook::Takeover::held: ::sched_yield(); break;
        case LockFileLook::Takeover::failed:
            attempt.state = LockState::refused;
            attempt.why = path + ": a stale lock that cannot be removed: " + look.error();
            return attempt;
        }
    }
    attempt.state = LockState::refused;
    attempt.why = path + ": held by another program";
    return attempt;
}

// Removes the lock file at path when it is the one held open as fd, or, with
// no descriptor, when it names this process.
void removeOwnLock(const char* path, int fd)
{
    struct stat named, held;
    if (fd >= 0) {
        if (::lstat(path, &named) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            ::unlink(path);
        return;
    }
    LockFileLook look(path);
    if (look.notALock().empty() && !look.absent() && look.owner() == ownPid()) ::unlink(path);
}

}  // namespace

std::string lockFileName(const std::string& devicePath)
{
    char resolved[PATH_MAX];
    const std::string device = ::realpath(devicePath.c_str(), resolved) ? std::string(resolved) : devicePath;
    const size_t slash = device.find_last_of('/');
    return "LCK.." + (slash == std::string::npos ? device : device.substr(slash + 1));
}

long lockTextOwner(const std::string& bytes)
{
    long pid = 0;
    if (asciiPid(bytes, pid)) return pid;
    if (bytes.size() != 4) return 0;
    int32_t binary = 0;
    std::memcpy(&binary, bytes.data(), 4);
    return plausiblePid(binary);
}

LockFileLook::LockFileLook(const std::string& lockPath) : path(lockPath)
{
    // Without blocking: a FIFO at the name must not hold the open.
    fd = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            why = lockPath + ": a symbolic link, not a lock file";
        else if (errno != ENOENT)
            why = lockPath + ": " + std::strerror(errno);
        return;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        why = lockPath + ": " + std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = lockPath + ": " + kindOf(st.st_mode) + ", not a lock file";
    if (!why.empty()) {
        ::close(fd);
        fd = -1;
        return;
    }
    device = st.st_dev;
    inode = st.st_ino;
    ownerPid = ownerOfOpenLock(fd);
}

LockFileLook::~LockFileLook()
{
    if (fd >= 0) ::close(fd);
}

LockFileLook::Takeover LockFileLook::takeOver()
{
    if (fd < 0) return Takeover::changed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return Takeover::held;
        failure = std::strerror(errno);
        return Takeover::failed;
    }
    Takeover result = Takeover::removed;
    struct stat named;
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != device || named.st_ino != inode ||
        processAlive(ownerOfOpenLock(fd))) {
        result = Takeover::changed;
    } else if (::unlink(path.c_str()) != 0) {
        failure = std::strerror(errno);
        result = Takeover::failed;
    }
    ::flock(fd, LOCK_UN);
    return result;
}

LockAttempt lockDevice(const std::string& lockDir, const std::string& devicePath, long pid)
{
    return takeLockFile(lockDir, lockPath(lockDir, devicePath), pid != 0 ? pid : ownPid());
}

void unlockDevice(const std::string& lockDir, const std::string& devicePath)
{
    removeOwnLock(lockPath(lockDir, devicePath).c_str(), -1);
}

std::string lockDirectory()
{
    if (const char* chosen = ::secure_getenv("QUILLBEAM_LOCK_DIR"); chosen && *chosen) return chosen;
    struct stat st;
    if (::stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode)) return "/run/lock";
    return "/var/lock";
}

LockAttempt holdDeviceLock(const std::string& devicePath)
{
    const std::string dir = lockDirectory();
    const std::string path = lockPath(dir, devicePath);
    // The same device again (a reopened port) keeps its lock; a name such as
    // COM1 may stand for another device once the directory changed.
    if (lockState.heldLockPath[0] && path == lockState.heldLockPath) return {LockState::taken, 0, "", -1};
    releaseDeviceLock();
    LockAttempt attempt = takeLockFile(dir, path, ownPid());
    if (attempt.state == LockState::unavailable) {
        if (!lockState.noticeGiven) lockState.pendingNotice = "No lock on the modem: " + attempt.why;
        lockState.noticeGiven = true;
    }
    if (attempt.state != LockState::taken) return attempt;
    std::snprintf(lockState.heldLockPath, sizeof lockState.heldLockPath, "%s", path.c_str());
    lockState.heldLockFd = std::exchange(attempt.fd, -1);
    if (!exitHandlerInstalled) std::atexit(releaseDeviceLock);
    exitHandlerInstalled = true;
    return attempt;
}

void releaseDeviceLock()
{
    if (!lockState.heldLockPath[0]) return;
    removeOwnLock(lockState.heldLockPath, lockState.heldLockFd);
    if (lockState.heldLockFd >= 0) ::close(lockState.heldLockFd);
    lockState.heldLockFd = -1;
    lockState.heldLockPath[0] = '\0';
}

void releaseDeviceLockFromSignal()
{
    if (lockState.heldLockPath[0]) ::unlink(lockState.heldLockPath);
}

void resetDeviceLockState()
{
    releaseDeviceLock();
    lockState = DeviceLockState{};
}

std::string takeDeviceLockNotice()
{
    std::string notice;
    notice.swap(lockState.pendingNotice);
    return notice;
}
