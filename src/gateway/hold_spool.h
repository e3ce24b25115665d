// The spool of held pages (SNPP's HOLD): one plain text file per page in
// spool/ of the data directory, "<id>.held" while it waits and
// "<id>.sending" from the moment its delivery starts until its outcome is
// in, when the file is removed. Every change is on disk (file and directory
// synced) before the call returns, so a page the gateway said it kept
// survives a crash: a page that was in delivery at the crash is due again at
// the next start and marked resent (a duplicate page is better than a lost
// one). A torn or foreign file is reported and moved to spool/aside/, one
// written by a newer format is reported and left alone; neither stops the
// others.
//
// Only the gateway that claims the spool (one process at a time) adds and
// delivers; listing and cancelling work from any process. A cancel and a
// start of delivery race on one rename, so a page is either cancelled or
// delivered, never both.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/durable_files.h"

struct HeldPage {
    uint64_t id = 0;
    int64_t heldAtUtc = 0;  // when the gateway took it
    int64_t dueUtc = 0;     // when it goes
    int level = 1;          // SNPP's service level: 0 goes first
    std::vector<std::string> recipients;
    std::string text;         // line breaks are "\n"
    std::string from;         // the caller (SNPP's CALL)
    std::string login;        // who held it, when logins are asked for
    int resent = 0;           // how often a crash cut its delivery short
    bool inDelivery = false;  // its file says its delivery started
    int failedTries = 0;      // deliveries that failed since this process loaded it (not on disk)
};

struct SpoolProblem {
    std::string file;  // the name in spool/
    std::string what;
};

// The format this program writes; a file of a higher one is left alone.
constexpr int heldPageFormat = 1;

// The file's text for a page, and back. parseHeldPage answers nothing, with
// the reason, for a torn or foreign text; newerFormat tells a text that is
// whole but of a format this program does not know.
std::string formatHeldPage(const HeldPage& page);
std::optional<HeldPage> parseHeldPage(const std::string& bytes, std::string& problem, bool& newerFormat);

enum class CancelResult { cancelled, notFound, inDelivery, failed };

class HoldSpool {
public:
    explicit HoldSpool(const std::string& dataDirectory);

    const std::string& directory() const { return dir; }

    // The gateway's start: makes spool/ when missing, claims it, clears what
    // a crash left (temporaries of dead writers, torn files), makes the pages
    // that were in delivery due again, resent, and loads them all. False when
    // the spool cannot be made or read, or another gateway holds it; `error`
    // says which.
    bool open(std::vector<SpoolProblem>& problems, std::string& error);

    // Writes a new page, whole and synced, and gives it its id. False (errno
    // set) with nothing left on disk when it could not be written.
    bool add(HeldPage& page);

    // The pages whose time has come, the level 0 ones first, then by time.
    std::vector<HeldPage> due(int64_t nowUtc) const;
    // The earliest time of a page not in delivery, if any.
    std::optional<int64_t> nextDueUtc() const;
    size_t size() const { return pages.size(); }

    // Marks the page in delivery on disk before it is sent. False when it is
    // no longer there (cancelled by another process: it is then forgotten;
    // errno ENOENT) or the mark could not be written.
    bool startDelivery(uint64_t id);
    // The outcome is in (whatever it is): the page is removed. False when
    // the file could not be removed (it would be sent again after a restart).
    bool finish(uint64_t id);
    // Its delivery failed for the recipients given: the page waits again
    // for them alone until dueUtc, its failed tries counted. Written as a
    // crash's resend is: the file in delivery rewritten, then renamed back.
    // False (errno set) when that could not be done; the page stays in
    // delivery, due again at the next start.
    bool retry(uint64_t id, const std::vector<std::string>& recipients, int64_t dueUtc);

    // From any process.
    std::vector<HeldPage> list(std::vector<SpoolProblem>& problems) const;
    CancelResult cancel(uint64_t id);

private:
    std::string pathOf(uint64_t id, bool sending) const;
    void recoverEntry(const std::string& name, std::vector<SpoolProblem>& problems);
    void moveAside(const std::string& name, const std::string& why, std::vector<SpoolProblem>& problems);
    bool markResent(HeldPage& page);

    std::string dir;
    ExclusiveClaim claim;
    std::map<uint64_t, HeldPage> pages;
    std::set<uint64_t> delivering;  // started by this process
    uint64_t lastId = 0;
};
