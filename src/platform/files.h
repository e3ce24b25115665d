// Files in the current directory, as text whose lines end in CR LF on
// disk, and readers take CR LF and LF alike. Every file the program opens is
// known here so that "close every open file" can be done after Ctrl-Break.
// A file that is rewritten is replaced whole and atomically.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// An open file, closed when it goes out of scope or by closeAllFiles.
class DosFile {
public:
    DosFile() = default;
    DosFile(const char* name, const char* mode);  // mode as for fopen
    ~DosFile();
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    bool isOpen() const { return fp != nullptr; }
    FILE* handle() const { return fp; }
    void close();

    // Reads one line without its line end (CR LF or LF); false at end of file.
    bool readLine(std::string& line);
    // Writes text, turning each "\n" into CR LF.
    bool writeText(const std::string& text);

private:
    FILE* fp = nullptr;
};

void closeAllFiles();
int openFileCount();

bool fileExists(const char* name);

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
// to its old length, so no part of the bytes stays, and the result is false.
bool appendToFile(const char* name, const std::string& bytes);

// Text as the files hold it: each "\n" becomes CR LF.
std::string toDosText(const std::string& text);

// The drive letter that stands for the current directory ("C" on Linux, where
// there are no drives).
char currentDriveLetter();
