/*
 * Reads a password file into entries, checks a name and password against them, makes new lines for
 * the file, and works out how long a peer that keeps failing must wait. Parsing goes on past a bad
 * line, so one pass reports the problems of the whole file next to the entries that were good. The
 * waiting itself is the caller's: LoginFailures takes the time as an argument and hands back
 * milliseconds.
 */
#include "gateway/login_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/password_hash.h"

namespace {

constexpr int64_t firstBackoffMs = 1000;
constexpr int64_t longestBackoffMs = 30000;

// Used for reading and for loginLine, so a name that could not be read back is not written. The
// cast keeps bytes from 0x80 up, negative where char is signed, from counting as control
// characters.
bool validUser(const std::string& user)
{
    if (user.empty()) return false;
    return std::none_of(user.begin(), user.end(), [](char c) {
        return c == ':' || c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

bool locked(const std::string& hash) { return !hash.empty() && (hash[0] == '!' || hash[0] == '*'); }

}  // namespace

LoginFile parseLoginFile(const std::string& text)
{
    LoginFile file;
    const std::vector<std::string> lines = splitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string at = "line " + std::to_string(i + 1) + ": ";
        const std::string& line = lines[i];
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        // Searched from the start of the line, so blanks before a name belong to it and validUser
        // refuses them. Only the first colon splits; later ones stay in the hash.
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            file.errors.push_back(at + "expected user:hash");
            continue;
        }
        LoginEntry entry{line.substr(0, colon), line.substr(colon + 1)};
        // The order matters: a lock mark is looked for before isCheckableHash, so a locked user is
        // a warning and keeps an entry. Duplicates are sought among accepted entries only, so the
        // first good line for a name is the one kept.
        if (!validUser(entry.user)) {
            file.errors.push_back(at + "a user name without blanks or \":\" is expected before the \":\"");
        } else if (std::any_of(file.entries.begin(), file.entries.end(),
                               [&](const LoginEntry& e) { return e.user == entry.user; })) {
            file.errors.push_back(at + "\"" + entry.user + "\" is given twice");
        } else if (locked(entry.hash)) {
            file.warnings.push_back(at + "\"" + entry.user + "\" is locked");
            file.entries.push_back(entry);
        } else if (!isCheckableHash(entry.hash)) {
            file.errors.push_back(at + "the hash of \"" + entry.user + "\" is not one the crypt library can check");
        } else {
            file.entries.push_back(entry);
        }
    }
    return file;
}

std::optional<LoginFile> loadLoginFile(const std::string& path, std::string& error)
{
    const std::optional<std::string> text = readWholeFile(path.c_str());
    if (!text) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    LoginFile file = parseLoginFile(*text);
    struct stat st {};
    // A failed stat costs only the warning; the text is already read. Any group or other
    // permission bit triggers it, not just reading.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        file.warnings.push_back(path + " may be read by others than its owner: chmod 600 it");
    return file;
}

// Does not look at file.errors; the caller has to turn down a file with errors beforehand.
bool verifyLogin(const LoginFile& file, const std::string& user, const std::string& password)
{
    const auto entry =
        std::find_if(file.entries.begin(), file.entries.end(), [&](const LoginEntry& e) { return e.user == user; });
    // An unknown user is checked against nothing checkable: the same work, no match.
    return passwordMatches(password, entry == file.entries.end() ? std::string("!") : entry->hash);
}

std::optional<std::string> loginLine(const std::string& user, const std::string& password)
{
    if (!validUser(user)) return std::nullopt;
    const std::optional<std::string> hash = hashPassword(password);
    if (!hash) return std::nullopt;
    return user + ":" + *hash;
}

int64_t loginBackoffMs(int failures)
{
    if (failures <= 0) return 0;
    int64_t wait = firstBackoffMs;
    // Stops doubling once the limit is reached, so a huge count neither overflows nor loops for
    // long. Five failures give 16000; six reach 32000, cut to 30000.
    for (int i = 1; i < failures && wait < longestBackoffMs; ++i) wait *= 2;
    return std::min(wait, longestBackoffMs);
}

int64_t LoginFailures::failed(const std::string& peer, int64_t nowMs)
{
    // count answers 0 for a record that is too old, so a peer returning after the quiet time
    // starts again at 1.
    const int failures = count(peer, nowMs) + 1;
    // Only a new peer needs room; a known one is overwritten in place. Erasing before the
    // insertion keeps the map at maxPeers or fewer.
    if (!peers.count(peer) && peers.size() >= maxPeers) {
        const auto quietest = std::min_element(
            peers.begin(), peers.end(), [](const auto& a, const auto& b) { return a.second.lastMs < b.second.lastMs; });
        peers.erase(quietest);
    }
    peers[peer] = {failures, nowMs};
    return loginBackoffMs(failures);
}

void LoginFailures::succeeded(const std::string& peer) { peers.erase(peer); }

int LoginFailures::count(const std::string& peer, int64_t nowMs) const
{
    const auto it = peers.find(peer);
    // An outdated record is only ignored here; it stays in the map until the peer fails again,
    // succeeds or is pushed out. A gap of exactly forgetAfterMs already counts as forgotten.
    if (it == peers.end() || nowMs - it->second.lastMs >= forgetAfterMs) return 0;
    return it->second.failures;
}
