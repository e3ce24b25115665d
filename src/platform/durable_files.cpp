#include "platform/durable_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool syncDirectoryEntries(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int cause = errno;
    ::close(fd);
    errno = cause;
    return ok;
}

bool makeDirectoryDurably(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0) return syncDirectoryEntries(parentOf(path));
    if (errno != EEXIST) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::optional<std::vector<std::string>> directoryNames(const std::string& path)
{
    DIR* listing = ::opendir(path.c_str());
    if (!listing) return std::nullopt;
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int cause = errno;
    ::closedir(listing);
    if (cause != 0) {
        errno = cause;
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool renameDurably(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    const std::string fromDirectory = parentOf(from), toDirectory = parentOf(to);
    return syncDirectoryEntries(toDirectory) && (fromDirectory == toDirectory || syncDirectoryEntries(fromDirectory));
}

bool removeDurably(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 && syncDirectoryEntries(parentOf(path));
}

bool isRegularFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ExclusiveClaim::take(const std::string& path)
{
    release();
    const int opened = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (opened < 0) return false;
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        ::close(opened);
        errno = cause;
        return false;
    }
    fd = opened;
    return true;
}

void ExclusiveClaim::release()
{
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
}
