/*
 * Stores each held page in a file of its own, whose suffix tells whether it waits or is being
 * delivered, and mirrors the files in the pages map. add() creates a .held file, startDelivery()
 * renames it to .sending, and finish() removes it or retry() rewrites it and names it .held again.
 * Each step changes the disk first and memory after, so a failed step leaves the page as it was
 * known. open() comes before these: it claims the directory and rebuilds the map from what an
 * earlier run left. list() and cancel() go by the files themselves and need no map.
 */
#include "gateway/hold_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gateway/hold_time.h"
#include "platform/files.h"

// A held page on disk, CR LF line ends as every data file of the program:
//
//     QuillBeam held page, format 1
//     id: 17
//     held: 2026-08-04T10:00:00Z
//     due: 2026-08-05T17:30:00Z
//     level: 1
//     resent: 0
//     login: ops
//     from: nagios
//     to: 5551234
//     to: night shift
//     text: Disk full on
//     text:   db1
//     end
//
// "to" and "text" repeat, one line each; the last line "end" tells a whole
// file from a torn one.

namespace {

constexpr const char* headerStart = "QuillBeam held page, format ";
constexpr const char* heldSuffix = ".held";
// The state is kept in the name and not in the contents, so that it changes with a single rename.
constexpr const char* sendingSuffix = ".sending";
// The lock file by which one gateway keeps others out of the spool; it is no page, and the
// directory scans pass over it.
constexpr const char* claimName = ".gateway";
constexpr const char* asideName = "aside";
constexpr const char* temporaryMark = ".qbtmp.";
constexpr int maxAsideCopies = 1000;
// The highest "resent" accepted from a file; one with more counts as unreadable.
constexpr int maxResent = 1000000;

bool endsWith(const std::string& text, const std::string& end)
{
    // The length is compared first, or the subtraction would wrap around for a short name.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A decimal number of at most 18 digits, or nothing.
std::optional<uint64_t> number(const std::string& text)
{
    // Eighteen digits stay below 10^18, which fits in 64 bits, so the sum below cannot overflow.
    // Leading zeros count as digits; signs and blanks are refused.
    if (text.empty() || text.size() > 18) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// The id and state of a spool file's name ("00000017.held"), or nothing.
std::optional<std::pair<uint64_t, bool>> spoolName(const std::string& name)
{
    // "00000017.sending" gives 17 and true. Id 0 is refused because ids start at 1.
    for (const bool sending : {false, true}) {
        const std::string suffix = sending ? sendingSuffix : heldSuffix;
        if (!endsWith(name, suffix)) continue;
        const std::optional<uint64_t> id = number(name.substr(0, name.size() - suffix.size()));
        if (id && *id > 0) return std::make_pair(*id, sending);
    }
    return std::nullopt;
}

// A value on one line: a control character (a line break among them) would
// break the file's lines.
std::string oneLine(const std::string& value)
{
    std::string line = value;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return line;
}

// Ends the line with LF alone; formatHeldPage() converts the whole text to CR LF at the end.
void field(std::string& out, const char* key, const std::string& value)
{
    out += key;
    out += ": ";
    out += oneLine(value);
    out += '\n';
}

// Level 0 goes before all other levels, even when it fell due later; then the earlier due time,
// then the lower id, so that two different pages never tie.
bool dueFirst(const HeldPage& a, const HeldPage& b)
{
    if ((a.level == 0) != (b.level == 0)) return a.level == 0;
    if (a.dueUtc != b.dueUtc) return a.dueUtc < b.dueUtc;
    return a.id < b.id;
}

// Gathers the fields of one file and stops at the first that is wrong, with the reason in problem.
// It judges single fields; whether the needed ones are all there is for parseHeldPage() to check.
struct FieldReader {
    HeldPage page;
    // The keys met so far except "to", for finding repeats and missing fields.
    std::set<std::string> seen;
    std::string problem;

    bool once(const std::string& key)
    {
        if (seen.insert(key).second) return true;
        problem = "\"" + key + "\" twice";
        return false;
    }

    bool read(const std::string& key, const std::string& value)
    {
        if (key == "to") {
            page.recipients.push_back(value);
            return true;
        }
        if (key == "text") {
            // Tests whether a text line came before, not whether the text is empty: an empty first
            // line followed by "a" must give a line break and then "a".
            if (seen.count("text")) page.text += '\n';
            seen.insert("text");
            page.text += value;
            return true;
        }
        // From here on a key may appear once. A level above 11 is refused, and so is an unknown
        // key, as dropping it would lose data when the file is rewritten.
        if (!once(key)) return false;
        if (key == "login")
            page.login = value;
        else if (key == "from")
            page.from = value;
        else if (key == "id")
            return store(number(value), page.id, key, value);
        else if (key == "held")
            return store(parseUtc(value), page.heldAtUtc, key, value);
        else if (key == "due")
            return store(parseUtc(value), page.dueUtc, key, value);
        else if (key == "level")
            return store(number(value), page.level, key, value, 11);
        else if (key == "resent")
            return store(number(value), page.resent, key, value, maxResent);
        else {
            problem = "unknown field \"" + key + "\"";
            return false;
        }
        return true;
    }

    // Fails for a value that could not be read or is above the limit. The default limit lets
    // everything through, even a time before 1970, which turns into a huge number in the cast.
    template <typename Value, typename Target>
    bool store(const std::optional<Value>& value, Target& target, const std::string& key, const std::string& text,
               uint64_t most = UINT64_MAX)
    {
        if (!value || static_cast<uint64_t>(*value) > most) {
            problem = "\"" + key + "\" is \"" + text + "\"";
            return false;
        }
        target = static_cast<Target>(*value);
        return true;
    }
};

// The first of NAME, NAME.1, NAME.2 ... that the aside directory does not
// hold; "" when it holds them all.
std::string freeAsideName(const std::string& aside, const std::string& name)
{
    const std::string prefix = aside + "/";
    for (int copy = 0; copy < maxAsideCopies; ++copy) {
        std::string target = name;
        // A second "notes.txt" becomes "notes.txt.1", and the last name tried ends in ".999".
        if (copy != 0) target += "." + std::to_string(copy);
        if (!fileExists((prefix + target).c_str())) return target;
    }
    return "";
}

}  // namespace

// The counterpart of parseHeldPage(). Neither inDelivery nor failedTries is written: the first is
// in the file's name, the second lasts only as long as the process.
std::string formatHeldPage(const HeldPage& page)
{
    std::string out = headerStart + std::to_string(heldPageFormat) + "\n";
    field(out, "id", std::to_string(page.id));
    field(out, "held", formatUtc(page.heldAtUtc));
    field(out, "due", formatUtc(page.dueUtc));
    field(out, "level", std::to_string(page.level));
    field(out, "resent", std::to_string(page.resent));
    field(out, "login", page.login);
    field(out, "from", page.from);
    for (const std::string& r : page.recipients) field(out, "to", r);
    size_t start = 0;
    // The <= gives an empty text one empty line and keeps a final line break. For "a\nb", of size
    // 3, start goes 0, 2, 4 and two lines are written.
    while (start <= page.text.size()) {
        const size_t end = std::min(page.text.find('\n', start), page.text.size());
        field(out, "text", page.text.substr(start, end - start));
        start = end + 1;
    }
    out += "end\n";
    return toDosText(out);
}

// Returns a page only when the whole file is in order. newerFormat is set just for a file of a
// later format, which callers must tell from a damaged one.
std::optional<HeldPage> parseHeldPage(const std::string& bytes, std::string& problem, bool& newerFormat)
{
    newerFormat = false;
    const std::vector<std::string> lines = splitLines(bytes);
    // rfind from position 0 tests only whether the line begins with the header.
    if (lines.empty() || lines[0].rfind(headerStart, 0) != 0) {
        problem = "not a held page";
        return std::nullopt;
    }
    const std::optional<uint64_t> format = number(lines[0].substr(std::strlen(headerStart)));
    if (!format || *format == 0) {
        problem = "not a held page";
        return std::nullopt;
    }
    // Checked before anything else in the file, since a later format need not keep the rules
    // below.
    if (*format > static_cast<uint64_t>(heldPageFormat)) {
        newerFormat = true;
        problem = "format " + std::to_string(*format) + ", newer than this program's " + std::to_string(heldPageFormat);
        return std::nullopt;
    }
    if (lines.back() != "end") {
        problem = "torn: no \"end\" line";
        return std::nullopt;
    }
    FieldReader reader;
    // Leaves out the header and the "end" line. Messages count from 1, hence i + 1.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            problem = "line " + std::to_string(i + 1) + " has no field name";
            return std::nullopt;
        }
        // Only the first colon separates, so times keep theirs. One blank after it is removed and
        // no more: "text:   db1" yields "db1" with two blanks before it.
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        if (!reader.read(line.substr(0, colon), value)) {
            problem = "line " + std::to_string(i + 1) + ": " + reader.problem;
            return std::nullopt;
        }
    }
    // "login" and "from" may be missing and then stay empty, and a page without text is accepted
    // too.
    for (const char* key : {"id", "held", "due", "level", "resent"}) {
        if (!reader.seen.count(key)) {
            problem = std::string("no \"") + key + "\"";
            return std::nullopt;
        }
    }
    if (reader.page.id == 0 || reader.page.recipients.empty()) {
        problem = reader.page.id == 0 ? "id 0" : "no recipient";
        return std::nullopt;
    }
    return reader.page;
}

HoldSpool::HoldSpool(const std::string& dataDirectory) : dir((dataDirectory.empty() ? "." : dataDirectory) + "/spool")
{}

std::string HoldSpool::pathOf(uint64_t id, bool sending) const
{
    // Room for the 20 digits a 64-bit id can have, the longer suffix and the final zero. The width
    // 8 is a minimum: 17 becomes 00000017, and longer ids are written in full.
    char name[40];
    std::snprintf(name, sizeof name, "%08llu%s", static_cast<unsigned long long>(id),
                  sending ? sendingSuffix : heldSuffix);
    return dir + "/" + name;
}

bool HoldSpool::open(std::vector<SpoolProblem>& problems, std::string& error)
{
    if (!makeDirectoryDurably(dir)) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    // Taken before any file is looked at. Otherwise the pages another gateway is just delivering
    // would be mistaken for leftovers of a crash and sent again.
    if (!claim.take(dir + "/" + claimName)) {
        error = errno == EWOULDBLOCK ? dir + " is in use by another gateway" : dir + ": " + std::strerror(errno);
        return false;
    }
    const std::optional<std::vector<std::string>> names = directoryNames(dir);
    if (!names) {
        error = dir + ": " + std::strerror(errno);
        // A failed open must not keep the spool locked.
        claim.release();
        return false;
    }
    pages.clear();
    delivering.clear();
    lastId = 0;
    for (const std::string& name : *names) recoverEntry(name, problems);
    return true;
}

// Sorts out one directory entry at start: a good page goes into the map, a damaged one is moved
// aside and reported, and neither stops the spool from opening.
void HoldSpool::recoverEntry(const std::string& name, std::vector<SpoolProblem>& problems)
{
    if (name == claimName || name == asideName) return;
    const size_t mark = name.find(temporaryMark);
    if (mark != std::string::npos) {
        // A write that a crash cut short; its page was never promised.
        removeLeftoverTemporaries((dir + "/" + name.substr(0, mark)).c_str());
        return;
    }
    const std::optional<std::pair<uint64_t, bool>> spooled = spoolName(name);
    if (!spooled) {
        moveAside(name, "not a held page", problems);
        return;
    }
    // Raised before the file is read, so that the id of an unreadable page is not given out again.
    lastId = std::max(lastId, spooled->first);
    const std::optional<std::string> bytes =
        isRegularFile(dir + "/" + name) ? readWholeFile((dir + "/" + name).c_str()) : std::nullopt;
    std::string problem = "not a regular file";
    bool newer = false;
    std::optional<HeldPage> page = bytes ? parseHeldPage(*bytes, problem, newer) : std::nullopt;
    // Later steps find the file through the id alone, so the name and the contents must agree.
    if (page && page->id != spooled->first) {
        problem = "id " + std::to_string(page->id) + " in a file named for " + std::to_string(spooled->first);
        page.reset();
    }
    // Possible when 00000017.held and 00000017.sending both exist; the one the directory names
    // first is kept.
    if (page && pages.count(page->id)) {
        problem = "a second file for id " + std::to_string(page->id);
        page.reset();
    }
    if (!page) {
        // A later program can still read this file, so it stays where it is.
        if (newer)
            problems.push_back({name, problem + "; left in place"});
        else
            moveAside(name, problem, problems);
        return;
    }
    page->inDelivery = spooled->second;
    if (page->inDelivery && !markResent(*page))
        problems.push_back(
            {name, std::string("cut short by a crash; due again, but not marked on disk: ") + std::strerror(errno)});
    // Entered even when marking failed. inDelivery is then still true, and startDelivery() takes
    // the file under its .sending name.
    pages[page->id] = *page;
}

// A page whose delivery a crash cut short: resent once more, in the file
// first, then back to waiting.
bool HoldSpool::markResent(HeldPage& page)
{
    ++page.resent;
    const std::string sending = pathOf(page.id, true);
    // A crash between these two steps leaves a .sending file, which the next open() picks up and
    // counts as resent once more.
    if (!replaceFileAtomically(sending.c_str(), formatHeldPage(page))) return false;
    if (!renameDurably(sending, pathOf(page.id, false))) return false;
    page.inDelivery = false;
    return true;
}

// Keeps files that cannot be used instead of deleting them. Each way out adds one problem, saying
// where the file went or why it stayed.
void HoldSpool::moveAside(const std::string& name, const std::string& why, std::vector<SpoolProblem>& problems)
{
    const std::string aside = dir + "/" + asideName;
    const std::string notMoved = why + "; could not be moved aside: ";
    if (!makeDirectoryDurably(aside)) {
        problems.push_back({name, notMoved + std::strerror(errno)});
        return;
    }
    const std::string target = freeAsideName(aside, name);
    if (target.empty()) {
        problems.push_back({name, notMoved + asideName + "/ is full"});
        return;
    }
    if (renameDurably(dir + "/" + name, aside + "/" + target))
        problems.push_back({name, why + "; moved to " + asideName + "/" + target});
    else
        problems.push_back({name, notMoved + std::strerror(errno)});
}

// On success the caller's page carries its new id, and the page will survive a crash; on failure
// no file is meant to remain, and the map is unchanged.
bool HoldSpool::add(HeldPage& page)
{
    // An id is free only when no file has it in either state: after 17, with 00000018.held already
    // there, the page becomes 19.
    uint64_t id = lastId + 1;
    while (fileExists(pathOf(id, false).c_str()) || fileExists(pathOf(id, true).c_str())) ++id;
    page.id = id;
    page.inDelivery = false;
    const std::string path = pathOf(id, false);
    if (!replaceFileAtomically(path.c_str(), formatHeldPage(page)) || !syncDirectoryEntries(dir)) {
        // The clean-up may overwrite errno, which the caller turns into its message. The file goes
        // because a page reported as not held must not be delivered later.
        const int cause = errno;
        ::remove(path.c_str());
        errno = cause;
        return false;
    }
    lastId = id;
    pages[id] = page;
    return true;
}

// Returns copies, so the caller may start or finish pages while walking the list. Pages are left
// out by the delivering set, not by inDelivery: a page left as .sending by a crash is still due.
std::vector<HeldPage> HoldSpool::due(int64_t nowUtc) const
{
    std::vector<HeldPage> found;
    for (const auto& [id, page] : pages)
        if (page.dueUtc <= nowUtc && !delivering.count(id)) found.push_back(page);
    std::sort(found.begin(), found.end(), dueFirst);
    return found;
}

// Pages under way are passed over, or their past due times would hide the next real one; nothing
// when none waits.
std::optional<int64_t> HoldSpool::nextDueUtc() const
{
    std::optional<int64_t> next;
    for (const auto& [id, page] : pages)
        if (!delivering.count(id) && (!next || page.dueUtc < *next)) next = page.dueUtc;
    return next;
}

bool HoldSpool::startDelivery(uint64_t id)
{
    const auto it = pages.find(id);
    if (it == pages.end()) {
        errno = ENOENT;
        return false;
    }
    // A page whose recovery could not rename it has the .sending name already.
    if (!it->second.inDelivery) {
        // This rename settles the race with cancel(), which removes the .held name: whichever
        // comes first wins, and the other gets ENOENT.
        if (!renameDurably(pathOf(id, false), pathOf(id, true))) {
            // Gone under both names means cancelled, so the page is forgotten. After other errors
            // it stays and is due again.
            if (errno == ENOENT && !fileExists(pathOf(id, true).c_str())) pages.erase(it);
            return false;
        }
        it->second.inDelivery = true;
    }
    delivering.insert(id);
    return true;
}

bool HoldSpool::finish(uint64_t id)
{
    const auto it = pages.find(id);
    // An unknown id counts as finished, so a repeated call does no harm.
    if (it == pages.end()) return true;
    const std::string path = pathOf(id, it->second.inDelivery);
    // A file that is already missing is as good as removed. On a real failure the page stays in
    // delivering, which keeps due() from offering it again in this run.
    if (!removeDurably(path) && errno != ENOENT) return false;
    pages.erase(it);
    delivering.erase(id);
    return true;
}

// Puts a page in delivery back to waiting for the given recipients and time. After a failure it
// still counts as in delivery and does not come due again until the spool is reopened.
bool HoldSpool::retry(uint64_t id, const std::vector<std::string>& recipients, int64_t dueUtc)
{
    const auto it = pages.find(id);
    if (it == pages.end() || !it->second.inDelivery) {
        errno = ENOENT;
        return false;
    }
    // Changes are made on a copy, and the map gets it only after both disk steps.
    HeldPage page = it->second;
    page.recipients = recipients;
    page.dueUtc = dueUtc;
    const std::string sending = pathOf(id, true);
    // Rewritten before it is renamed, so that the .held name never appears with the old list,
    // which would page people already reached.
    if (!replaceFileAtomically(sending.c_str(), formatHeldPage(page))) return false;
    if (!renameDurably(sending, pathOf(id, false))) return false;
    page.inDelivery = false;
    ++page.failedTries;
    it->second = page;
    delivering.erase(id);
    return true;
}

// Reads the directory afresh and neither claims nor changes anything, so it can look at a spool in
// use; files may move or vanish meanwhile.
std::vector<HeldPage> HoldSpool::list(std::vector<SpoolProblem>& problems) const
{
    std::vector<HeldPage> found;
    const std::optional<std::vector<std::string>> names = directoryNames(dir);
    if (!names) {
        // No spool directory yet simply means no held pages.
        if (errno != ENOENT) problems.push_back({".", std::strerror(errno)});
        return found;
    }
    for (const std::string& name : *names) {
        if (name == claimName || name == asideName || name.find(temporaryMark) != std::string::npos) continue;
        const std::optional<std::pair<uint64_t, bool>> spooled = spoolName(name);
        if (!spooled) {
            problems.push_back({name, "not a held page"});
            continue;
        }
        bool sending = spooled->second;
        std::optional<std::string> bytes = readWholeFile((dir + "/" + name).c_str());
        if (!bytes && errno == ENOENT) {
            // The gateway has started its delivery, or finished it, since the
            // names were read.
            sending = !sending;
            bytes = readWholeFile(pathOf(spooled->first, sending).c_str());
            // Missing under both names, the page was finished or cancelled and is no problem to
            // report.
            if (!bytes && errno == ENOENT) continue;
        }
        std::string problem = bytes ? std::string() : std::string(std::strerror(errno));
        bool newer = false;
        std::optional<HeldPage> page = bytes ? parseHeldPage(*bytes, problem, newer) : std::nullopt;
        if (page && page->id != spooled->first) {
            problem = "id " + std::to_string(page->id) + " in a file named for " + std::to_string(spooled->first);
            page.reset();
        }
        if (!page) {
            problems.push_back({name, problem});
            continue;
        }
        // Taken from the name under which the file was finally read, as the contents do not tell.
        page->inDelivery = sending;
        found.push_back(*page);
    }
    std::sort(found.begin(), found.end(), dueFirst);
    return found;
}

// Tries only the .held name, so a page whose delivery has started is left alone and reported as
// inDelivery.
CancelResult HoldSpool::cancel(uint64_t id)
{
    if (removeDurably(pathOf(id, false))) {
        pages.erase(id);
        return CancelResult::cancelled;
    }
    // Any other error leaves the file in place, so the page is still held.
    if (errno != ENOENT) return CancelResult::failed;
    return fileExists(pathOf(id, true).c_str()) ? CancelResult::inDelivery : CancelResult::notFound;
}
