// The program's command line: the full-screen program (with an optional trace
// of the line), `quillbeam send` for scripts, `quillbeam carriers` to check
// the carriers of carriers.conf, help and version.
#pragma once

#include <string>
#include <vector>

enum class Command { fullScreen, send, carriers, help, sendHelp, version, usageError, serve, serveHelp };

// `quillbeam serve`: the SNPP gateway, or its spool's list or a cancel.
struct ServeOptions {
    std::vector<std::string> listen;  // --listen ADDR:PORT, as given
    std::vector<std::string> allow;   // --allow CIDR, as given
    std::string passwords;            // --passwords FILE
    bool list = false;                // --list: the held pages
    std::string cancel;               // --cancel ID
};

struct CommandLine {
    Command command = Command::fullScreen;
    std::string traceFile;   // --trace: the line's trace is appended here
    std::string directory;   // -d: where COMM.IDX, USER.IDX and group.idx are
    std::string fromText;    // -f: the memo's From line
    bool quiet = false;      // -q: standard error only when something failed
    bool split = false;      // --split: a long text goes as several pages
    int waitSeconds = 0;     // --wait: how long a locked modem is waited for
    bool textGiven = false;  // -m was given; else the text is standard input
    std::string text;
    std::string via;  // --via: every page by this carrier of carriers.conf
    std::vector<std::string> recipients;
    std::string error;   // what is wrong with a usageError
    ServeOptions serve;  // `quillbeam serve`
};

// The arguments after the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& args);

const char* usageText();
const char* sendUsageText();
const char* serveUsageText();
const char* versionText();
