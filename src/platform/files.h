// Files in the current directory, as text whose lines end in CR LF on
// disk, and readers take CR LF and LF alike. Every file the program opens is
// known here so that "close every open file" can be done after Ctrl-Break.
// A file that is rewritten is replaced whole and atomically. No open waits:
// a FIFO or a device where a file belongs is refused, not waited on.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// What a name opened by openWithoutWaiting may turn out to be.
enum class FileKind {
    regular,          // a data file, the log, the trace, the spool file
    regularOrDevice,  // a printer port: a plain file that collects printouts, or a character device
};

// Whether a symbolic link at the name itself is followed or refused.
enum class Links { follow, refuse };

// Opens the name as open(2) does with the flags, adding O_NONBLOCK, O_NOCTTY
// and O_CLOEXEC, so that a FIFO nobody reads or writes cannot hold the
// program, and keeps it open only when it is of the kind asked for. The
// descriptor, or -1 with errno: ELOOP for a refused link, EISDIR for a
// directory, ENXIO for anything else (a FIFO, a socket, a device where a file
// belongs), as Linux itself answers for a FIFO nobody reads. O_NONBLOCK stays
// set: a regular file ignores it and a printer port is written without waiting.
int openWithoutWaiting(const char* name, int flags, FileKind kind, Links links = Links::follow, mode_t mode = 0666);

// An open file, closed when it goes out of scope or by closeAllFiles. It is
// opened by openWithoutWaiting as a regular file. What is written through
// handle() counts only once close() says so: the other closes drop errors.
class DosFile {
public:
    DosFile() = default;
    DosFile(const char* name, const char* mode);  // mode as for fopen
    ~DosFile();
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    bool isOpen() const { return fp != nullptr; }
    FILE* handle() const { return fp; }
    // Flushes what is buffered and closes: false, with errno telling why, when
    // what was written did not all reach the file.
    bool close();

    // Reads one line without its line end (CR LF or LF); false at end of file.
    bool readLine(std::string& line);

private:
    FILE* fp = nullptr;
};

void closeAllFiles();
int openFileCount();

bool fileExists(const char* name);

// True when the name holds a path ("/" in it) rather than naming a file in
// the current directory.
bool holdsPath(const char* name);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const char* name);

// Splits text into lines at LF, dropping a CR before it. A last line without
// a line end is kept when keepUnterminated is set.
std::vector<std::string> splitLines(const std::string& text, bool keepUnterminated = true);

// Replaces the file with the given bytes: a temporary file beside it, flushed
// to disk, then renamed over it. A symbolic link is followed and the file it
// points to is replaced, in that file's directory, so the link stays a link.
// The old file's mode and, where the process may, its owner and group are
// kept; a new file gets 0666 less the umask. Returns false, with the old file
// untouched and errno telling why, when any step fails. Every rewrite of a
// user's file goes through here.
bool replaceFileAtomically(const char* name, const std::string& bytes);

// Removes what rewrites of the named file left behind when their process was
// killed: its temporaries whose process no longer runs, and those of this
// process's id, which can only be older than it. Called at start, before the
// program rewrites anything.
void removeLeftoverTemporaries(const char* name);

// Appends bytes to the file, creating it (0666 less the umask) when it is
// missing, and flushes them to disk. When any step fails the file is cut back
// to its old length, so no part of the bytes stays, and the result is false
// with errno telling why. With Links::refuse a link at the name is not
// followed (ELOOP).
bool appendToFile(const char* name, const std::string& bytes, Links links = Links::follow);

// Writes the bytes to a file made afresh under the name (0666 less the umask):
// whatever held the name is removed first, and a link planted there in the
// meantime is refused, never followed. False, with errno telling why and no
// file left, when the bytes could not all be written.
bool writeNewFile(const char* name, const std::string& bytes);

// Text as the files hold it: each "\n" becomes CR LF.
std::string toDosText(const std::string& text);

// The drive letter that stands for the current directory ("C" on Linux, where
// there are no drives).
char currentDriveLetter();
