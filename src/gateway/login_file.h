// The gateway's logins: a password file of one "user:hash" line each (the
// hash from the system's crypt library, as hashPassword makes it; "#" starts
// a comment), the check of a LOGI against it, and the slowing of repeated
// failures from one peer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct LoginEntry {
    std::string user;
    std::string hash;
};

struct LoginFile {
    std::vector<LoginEntry> entries;
    std::vector<std::string> errors;    // "line 3: ...": a file with any is not to be used
    std::vector<std::string> warnings;  // a locked user, a file others may read
};

// The lines of a password file. A user name has no blank and no ":"; a hash
// that is no checkable hash is an error, except "!" or "*" at its start,
// which lock the user.
LoginFile parseLoginFile(const std::string& text);

// Reads and parses the file; nothing, with the reason, when it cannot be
// read. A file that its group or others may read is warned about.
std::optional<LoginFile> loadLoginFile(const std::string& path, std::string& error);

// True when the user is in the file and the password matches. An unknown
// user takes as long to refuse as a wrong password.
bool verifyLogin(const LoginFile& file, const std::string& user, const std::string& password);

// The line for a user with a new hash of the password, for the file.
std::optional<std::string> loginLine(const std::string& user, const std::string& password);

// How long the answer to a failed login waits after the given number of
// failures in a row: 1 s, then twice as long each time, 30 s at most.
int64_t loginBackoffMs(int failures);

// The failures in a row of each peer (its address), forgotten after a
// success or a quiet quarter of an hour. Holds a bounded number of peers,
// forgetting the longest quiet first.
class LoginFailures {
public:
    static constexpr int64_t forgetAfterMs = int64_t{15} * 60 * 1000;
    static constexpr size_t maxPeers = 1024;

    // Counts a failure; the answer waits loginBackoffMs of the new count.
    int64_t failed(const std::string& peer, int64_t nowMs);
    void succeeded(const std::string& peer);
    int count(const std::string& peer, int64_t nowMs) const;

private:
    struct Record {
        int failures = 0;
        int64_t lastMs = 0;
    };
    std::map<std::string, Record> peers;
};
