#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

std::vector<DosFile*> openFiles;

void forget(DosFile* file) { openFiles.erase(std::remove(openFiles.begin(), openFiles.end(), file), openFiles.end()); }

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

DosFile::DosFile(const char* name, const char* mode) : fp(std::fopen(name, mode))
{
    if (fp) openFiles.push_back(this);
}

DosFile::~DosFile() { close(); }

void DosFile::close()
{
    if (!fp) return;
    std::fclose(fp);
    fp = nullptr;
    forget(this);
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

bool DosFile::writeText(const std::string& text)
{
    if (!fp) return false;
    const std::string dos = toDosText(text);
    return std::fwrite(dos.data(), 1, dos.size(), fp) == dos.size();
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
    std::string temp = std::string(name) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    struct stat old {};
    const mode_t mode = ::stat(name, &old) == 0 ? (old.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), name) == 0) return true;
    ::unlink(temp.c_str());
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
