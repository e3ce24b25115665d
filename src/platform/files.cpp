#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::vector<DosFile*> openFiles;

void forget(DosFile* file) { openFiles.erase(std::remove(openFiles.begin(), openFiles.end(), file), openFiles.end()); }

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;  // a file that takes nothing has no room
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A rewrite's temporary is the file's own path with this mark, the id of the
// process writing it and mkstemp's six characters: "USER.IDX.qbtmp.4711.a8Zk3Q".
constexpr const char* temporaryMark = ".qbtmp.";

constexpr int maxLinkDepth = 32;

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that a name stands for: the name itself, or the end of its chain
// of symbolic links, which need not exist yet; `existing` gets its status, or
// nothing when it does not exist. False (ELOOP) for a chain that does not end.
bool resolveLinks(const char* name, std::string& path, std::optional<struct stat>& existing)
{
    path = name;
    existing.reset();
    for (int depth = 0; depth < maxLinkDepth; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return true;
        if (!S_ISLNK(st.st_mode)) {
            existing = st;
            return true;
        }
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return false;
        target.resize(static_cast<size_t>(n));
        if (target[0] != '/') target.insert(0, directoryOf(path) + "/");
        path = target;
    }
    errno = ELOOP;
    return false;
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Gives the temporary what the file it replaces had: owner and group where the
// process may set them (the group alone when only that is allowed), then the
// mode, last, since a change of owner clears the set-id bits. A new file gets
// 0666 less the umask, as a file created by open would.
bool takeAttributesOf(const std::optional<struct stat>& old, int fd)
{
    if (!old) return ::fchmod(fd, 0666 & ~currentUmask()) == 0;
    if (::fchown(fd, old->st_uid, old->st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    return ::fchmod(fd, old->st_mode & 07777) == 0;
}

// The rename itself reaches the disk only with its directory.
void syncDirectory(const std::string& path)
{
    const int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // The new file is in place either way; a directory that will not sync
    // (some file systems refuse) leaves only the crash window.
    (void)::fsync(fd);
    ::close(fd);
}

// The process id in a temporary's name after its mark ("4711.a8Zk3Q"), or 0
// when the rest of the name is not of that form.
pid_t temporaryOwner(const char* rest)
{
    pid_t pid = 0;
    const char* p = rest;
    for (; *p >= '0' && *p <= '9' && pid < 100000000; ++p) pid = pid * 10 + (*p - '0');
    if (p == rest || *p != '.' || std::strlen(p + 1) != 6) return 0;
    return pid;
}

bool processRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

bool isOfKind(const struct stat& st, FileKind kind)
{
    return S_ISREG(st.st_mode) || (kind == FileKind::regularOrDevice && S_ISCHR(st.st_mode));
}

// The open(2) flags of an fopen mode ("r", "w", "a", each with "+" or "b").
int openFlagsOf(const char* mode)
{
    const bool both = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'w': return (both ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (both ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return both ? O_RDWR : O_RDONLY;
    }
}

// Closes the descriptor, keeping the errno of what failed before.
void closeKeepingErrno(int fd)
{
    const int cause = errno;
    ::close(fd);
    errno = cause;
}

}  // namespace

int openWithoutWaiting(const char* name, int flags, FileKind kind, Links links, mode_t mode)
{
    flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    const int fd = ::open(name, flags, mode);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    if (isOfKind(st, kind)) return fd;
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    return -1;
}

DosFile::DosFile(const char* name, const char* mode)
{
    const int fd = openWithoutWaiting(name, openFlagsOf(mode), FileKind::regular);
    if (fd < 0) return;
    fp = ::fdopen(fd, mode);
    if (!fp) {
        closeKeepingErrno(fd);
        return;
    }
    openFiles.push_back(this);
}

DosFile::~DosFile() { close(); }

bool DosFile::close()
{
    if (!fp) return true;
    const bool closed = std::fclose(fp) == 0;  // the flush of what is buffered, then the close
    fp = nullptr;
    forget(this);
    return closed;
}

bool DosFile::readLine(std::string& line)
{
    line.clear();
    if (!fp) return false;
    int c;
    bool any = false;
    while ((c = std::fgetc(fp)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

void closeAllFiles()
{
    while (!openFiles.empty()) openFiles.back()->close();
}

int openFileCount() { return static_cast<int>(openFiles.size()); }

bool fileExists(const char* name)
{
    struct stat st {};
    return ::stat(name, &st) == 0;
}

bool holdsPath(const char* name) { return std::strchr(name, '/') != nullptr; }

std::optional<std::string> readWholeFile(const char* name)
{
    DosFile file(name, "rb");
    if (!file.isOpen()) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.handle())) > 0) bytes.append(chunk, n);
    if (std::ferror(file.handle())) return std::nullopt;
    return bytes;
}

std::vector<std::string> splitLines(const std::string& text, bool keepUnterminated)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (keepUnterminated) lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool replaceFileAtomically(const char* name, const std::string& bytes)
{
    std::string path;
    std::optional<struct stat> old;
    if (!resolveLinks(name, path, old)) return false;
    std::string temp = path + temporaryMark + std::to_string(::getpid()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = takeAttributesOf(old, fd) && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) {
        syncDirectory(path);
        return true;
    }
    const int cause = errno;
    ::unlink(temp.c_str());
    errno = cause;
    return false;
}

void removeLeftoverTemporaries(const char* name)
{
    std::string path;
    std::optional<struct stat> target;
    if (!resolveLinks(name, path, target)) return;
    const std::string directory = directoryOf(path);
    const std::string prefix = baseNameOf(path) + temporaryMark;
    DIR* listing = ::opendir(directory.c_str());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        const pid_t owner = temporaryOwner(entry->d_name + prefix.size());
        if (owner == 0 || (owner != ::getpid() && processRuns(owner))) continue;
        const std::string leftover = directory + "/" + entry->d_name;
        struct stat st {};
        if (::lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(leftover.c_str());
    }
    ::closedir(listing);
}

bool appendToFile(const char* name, const std::string& bytes, Links links)
{
    const int fd = openWithoutWaiting(name, O_WRONLY | O_APPEND | O_CREAT, FileKind::regular, links);
    if (fd < 0) return false;
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        closeKeepingErrno(fd);
        return false;
    }
    // Flushed to disk before the close, so that the close has nothing left to fail on.
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) {
        const int cause = errno;
        (void)::ftruncate(fd, before.st_size);
        errno = cause;
        closeKeepingErrno(fd);
        return false;
    }
    return ::close(fd) == 0;
}

bool writeNewFile(const char* name, const std::string& bytes)
{
    if (::unlink(name) != 0 && errno != ENOENT) return false;
    const int fd = openWithoutWaiting(name, O_WRONLY | O_CREAT | O_EXCL, FileKind::regular, Links::refuse);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes);
    if (!ok) closeKeepingErrno(fd);
    ok = ok && ::close(fd) == 0;
    if (ok) return true;
    const int cause = errno;
    ::unlink(name);
    errno = cause;
    return false;
}

std::string toDosText(const std::string& text)
{
    std::string dos;
    dos.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') dos.push_back('\r');
        dos.push_back(c);
    }
    return dos;
}

char currentDriveLetter() { return 'C'; }
