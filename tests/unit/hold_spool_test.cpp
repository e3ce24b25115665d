// The spool of held pages in a fresh directory: what is written is read back
// whole by another program, a cancel and a delivery exclude each other, a
// crash during a delivery makes the page due again and resent, and a torn or
// foreign file is reported and set aside without stopping the others.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "full_disk.h"
#include "gateway/hold_spool.h"
#include "gateway/hold_time.h"
#include "harness.h"

namespace {

// Runs HoldSpool objects against one spool directory, with due times as offsets from t0 so that no
// result depends on the wall clock. A restart is played by letting one HoldSpool go out of scope
// and opening another on the same directory; another program is played by one that calls list() or
// cancel() without open(). A page's state shows in its file name, .held while it waits and
// .sending during a delivery, so spoolFiles() checks the disk while due() and size() check the
// open object. The tests name files under "spool" relative to the working directory, which must be
// where HoldSpool(dir) keeps them.
const int64_t t0 = *parseUtc("2026-08-01T08:00:00Z");

// The id is left unset: add() gives it, or a test that formats the page itself sets it. dueIn is
// in seconds after t0.
HeldPage page(const std::string& to, int64_t dueIn, const std::string& text = "Disk full", int level = 1)
{
    HeldPage p;
    p.heldAtUtc = t0;
    p.dueUtc = t0 + dueIn;
    p.level = level;
    p.recipients = {to};
    p.text = text;
    p.from = "nagios";
    p.login = "ops";
    return p;
}

// Keeps the order of the pages, so a comparison with a list of ids checks the sorting as well as
// the set.
std::vector<uint64_t> ids(const std::vector<HeldPage>& pages)
{
    std::vector<uint64_t> found;
    for (const HeldPage& p : pages) found.push_back(p.id);
    return found;
}

std::vector<std::string> spoolFiles()
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("spool")) names.push_back(e.path().filename().string());
    // A directory_iterator gives names in no particular order; without the sort the exact
    // comparisons would depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

// inDelivery is left out of the comparison. EXPECT instead of ASSERT lets one run show every field
// that differs.
void expectSamePage(const HeldPage& got, const HeldPage& want)
{
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.heldAtUtc, want.heldAtUtc);
    EXPECT_EQ(got.dueUtc, want.dueUtc);
    EXPECT_EQ(got.level, want.level);
    EXPECT_EQ(got.recipients, want.recipients);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.from, want.from);
    EXPECT_EQ(got.login, want.login);
    EXPECT_EQ(got.resent, want.resent);
}

}  // namespace

class HoldSpoolTest : public HeadlessTest {
protected:
    // Clears the problems first, so a test that opens several spools sees the reports of the
    // latest one only. It returns the outcome because a gtest ASSERT cannot be used in a function
    // with a result; the caller wraps the call in ASSERT_TRUE to stop.
    bool openSpool(HoldSpool& spool)
    {
        std::string error;
        problems.clear();
        const bool opened = spool.open(problems, error);
        EXPECT_TRUE(opened) << error;
        return opened;
    }
    std::vector<SpoolProblem> problems;
};

TEST_F(HoldSpoolTest, PagesWrittenAreListedWholeByAnotherProgramAndCancelledByIt)
{
    HoldSpool gateway(dir);
    ASSERT_TRUE(openSpool(gateway));
    // The second text has an empty line and an indented line shaped like a field; both must come
    // back as text, not be read as part of the page's fields.
    std::vector<HeldPage> written = {page("5551234", 600), page("night shift", 60, "line one\n\n  indented: yes\n"),
                                     page("Ann Lee", 300, "urgent", 0)};
    // The loop needs a reference: add() writes the new id into the page it is given, and the
    // comparisons below rely on those ids.
    for (HeldPage& p : written) ASSERT_TRUE(gateway.add(p));
    EXPECT_EQ(ids(written), (std::vector<uint64_t>{1, 2, 3}));

    HoldSpool other(dir);  // `serve --list` and `--cancel`, without the claim
    std::vector<SpoolProblem> listed;
    const std::vector<HeldPage> pages = other.list(listed);
    EXPECT_TRUE(listed.empty());
    // Page 3 is due at +300 but has level 0, so it precedes page 2 at +60 and page 1 at +600.
    ASSERT_EQ(ids(pages), (std::vector<uint64_t>{3, 2, 1}));  // level 0 first, then by time
    expectSamePage(pages[0], written[2]);
    expectSamePage(pages[1], written[1]);
    expectSamePage(pages[2], written[0]);

    EXPECT_EQ(other.cancel(2), CancelResult::cancelled);
    EXPECT_EQ(other.cancel(2), CancelResult::notFound);
    EXPECT_EQ(other.cancel(99), CancelResult::notFound);
    EXPECT_EQ(ids(other.list(listed)), (std::vector<uint64_t>{3, 1}));

    // The gateway learns of the cancel when the page's time comes.
    EXPECT_EQ(ids(gateway.due(t0 + 600)), (std::vector<uint64_t>{3, 2, 1}));
    // The open spool still lists page 2 from what it holds itself; the missing file is noticed
    // only here. The failed start also drops the page, as the next due() shows.
    EXPECT_FALSE(gateway.startDelivery(2));
    // Must stay right behind startDelivery(), before another call can change errno. ENOENT is what
    // marks the page as cancelled.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(ids(gateway.due(t0 + 600)), (std::vector<uint64_t>{3, 1}));
}

TEST_F(HoldSpoolTest, APageGoesWhenItsTimeComesAndIsRemovedAfterItsOutcome)
{
    HoldSpool spool(dir);
    ASSERT_TRUE(openSpool(spool));
    // Ids follow the order of adding, not the due times: later becomes 1 and sooner 2, hence
    // 00000002.sending below.
    HeldPage later = page("5551234", 600), sooner = page("5552345", 60);
    ASSERT_TRUE(spool.add(later));
    ASSERT_TRUE(spool.add(sooner));
    EXPECT_EQ(spool.nextDueUtc(), t0 + 60);
    // The due time itself counts: nothing at +59, the page at +60.
    EXPECT_TRUE(spool.due(t0 + 59).empty());
    ASSERT_EQ(ids(spool.due(t0 + 60)), std::vector<uint64_t>{sooner.id});

    ASSERT_TRUE(spool.startDelivery(sooner.id));
    EXPECT_EQ(spoolFiles(), (std::vector<std::string>{".gateway", "00000001.held", "00000002.sending"}));
    EXPECT_TRUE(spool.due(t0 + 600).size() == 1 && spool.due(t0 + 600)[0].id == later.id);  // not twice
    // A page in delivery no longer sets the next due time, so it moves from +60 to +600.
    EXPECT_EQ(spool.nextDueUtc(), t0 + 600);
    EXPECT_EQ(HoldSpool(dir).cancel(sooner.id), CancelResult::inDelivery);

    ASSERT_TRUE(spool.finish(sooner.id));
    EXPECT_EQ(spoolFiles(), (std::vector<std::string>{".gateway", "00000001.held"}));
    EXPECT_EQ(spool.size(), 1u);
}

TEST_F(HoldSpoolTest, APageInDeliveryAtACrashIsDueAgainAndMarkedResent)
{
    // The ids are copied out because the pages end with the block that plays the first process.
    uint64_t cut = 0, waiting = 0;
    {
        HoldSpool before(dir);
        ASSERT_TRUE(openSpool(before));
        HeldPage a = page("5551234", 60), b = page("5552345", 3600);
        ASSERT_TRUE(before.add(a));
        ASSERT_TRUE(before.add(b));
        ASSERT_TRUE(before.startDelivery(a.id));
        cut = a.id;
        waiting = b.id;
    }  // the process dies here: nothing more is written

    // This open succeeds only because the first spool is gone; while one lives, a second open() is
    // refused, as the end of this test shows.
    HoldSpool after(dir);
    ASSERT_TRUE(openSpool(after));
    EXPECT_TRUE(problems.empty());
    const std::vector<HeldPage> due = after.due(t0 + 60);
    // Page b is due at +3600, so at +60 only the interrupted page may appear.
    ASSERT_EQ(ids(due), std::vector<uint64_t>{cut});
    EXPECT_EQ(due[0].resent, 1);
    EXPECT_FALSE(due[0].inDelivery);
    // The mark is on disk: a listing says so, and a cancel is possible again.
    std::vector<SpoolProblem> listed;
    const std::vector<HeldPage> pages = HoldSpool(dir).list(listed);
    ASSERT_EQ(ids(pages), (std::vector<uint64_t>{cut, waiting}));
    EXPECT_EQ(pages[0].resent, 1);
    EXPECT_EQ(pages[1].resent, 0);

    // A second crash in the resend counts again; new ids go past the old ones.
    ASSERT_TRUE(after.startDelivery(cut));
    HeldPage c = page("5553456", 0);
    ASSERT_TRUE(after.add(c));
    // The restarted spool goes on from the files it found, 1 and 2, and does not begin at 1 again.
    EXPECT_EQ(c.id, 3u);
    HoldSpool third(dir);
    std::vector<SpoolProblem> none;
    std::string error;
    // open() is called directly, since openSpool() would count the expected refusal as a failure.
    EXPECT_FALSE(third.open(none, error));  // `after` still holds the spool
    EXPECT_NE(error.find("another gateway"), std::string::npos) << error;
}

TEST_F(HoldSpoolTest, ARestartAfterASecondCrashMarksTheResendAgain)
{
    {
        HoldSpool first(dir);
        ASSERT_TRUE(openSpool(first));
        HeldPage a = page("5551234", 0);
        ASSERT_TRUE(first.add(a));
        ASSERT_TRUE(first.startDelivery(a.id));
    }
    {
        HoldSpool second(dir);
        ASSERT_TRUE(openSpool(second));
        // The first page of an empty spool has id 1. Its delivery is started again and left
        // unfinished, so the count goes from 1 to 2 at the next open.
        ASSERT_TRUE(second.startDelivery(1));
    }
    HoldSpool third(dir);
    ASSERT_TRUE(openSpool(third));
    ASSERT_EQ(third.due(t0).size(), 1u);
    EXPECT_EQ(third.due(t0)[0].resent, 2);
}

TEST_F(HoldSpoolTest, TornAndForeignFilesAreReportedAndSetAsideTheOthersStay)
{
    std::filesystem::create_directory("spool");
    const std::string whole = formatHeldPage([] {
        HeldPage p = page("5551234", 60);
        // The id must equal the number in the file name, or the page would be refused like the one
        // in 00000010.held.
        p.id = 4;
        return p;
    }());
    const std::string renamed = formatHeldPage([] {
        HeldPage p = page("5551234", 60);
        p.id = 9;
        return p;
    }());
    writeFile("spool/00000004.held", whole);
    writeFile("spool/00000005.held", whole.substr(0, whole.size() / 2));  // torn
    writeFile("spool/00000006.held", "");                                 // empty
    writeFile("spool/00000007.held", std::string(3000, '\0'));            // zeros after a crash
    writeFile("spool/00000008.held", "QuillBeam held page, format 7\r\nwhatever comes\r\n");
    writeFile("spool/00000010.held", renamed);  // another page's file
    writeFile("spool/notes.txt", "my notes\n");
    writeFile("spool/00000011.held.qbtmp.999999.abcdef", whole);  // a dead writer's temporary

    HoldSpool spool(dir);
    ASSERT_TRUE(openSpool(spool));
    std::map<std::string, std::string> reported;
    for (const SpoolProblem& p : problems) reported[p.file] = p.what;
    // Six of the eight files are reported: the good page 4 is not, and neither is the temporary,
    // which the directory listing below shows to be gone.
    EXPECT_EQ(reported.size(), 6u);
    const struct {
        const char* file;
        const char* says;
    } expected[] = {
        {"00000005.held", "torn"},
        {"00000006.held", "not a held page; moved to aside/00000006.held"},
        {"00000007.held", "not a held page"},
        {"00000008.held", "format 7, newer than this program's 1; left in place"},
        {"00000010.held", "id 9 in a file named for 10"},
        {"notes.txt", "not a held page; moved to aside/notes.txt"},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.file);
        EXPECT_NE(reported[e.file].find(e.says), std::string::npos) << reported[e.file];
    }
    EXPECT_EQ(ids(spool.due(t0 + 60)), std::vector<uint64_t>{4});
    // Only the file of a newer format stays in place beside the good page; the other five reported
    // files have moved to aside.
    EXPECT_EQ(spoolFiles(), (std::vector<std::string>{".gateway", "00000004.held", "00000008.held", "aside"}));
    EXPECT_EQ(readFile("spool/aside/00000005.held"), whole.substr(0, whole.size() / 2));
    // The newer file's id is not given again.
    HeldPage next = page("5551234", 60);
    ASSERT_TRUE(spool.add(next));
    // Pages 4 and 8 alone would lead to 9. The answer 11 shows that the number of 00000010.held
    // counts although it was set aside, while the temporary's 11 does not.
    EXPECT_EQ(next.id, 11u);
}

TEST_F(HoldSpoolTest, TheFileFormatRefusesWhatItDidNotWrite)
{
    HeldPage p = page("5551234", 60, "a\nb");
    p.id = 3;
    const std::string good = formatHeldPage(p);
    // Each call changes a fresh copy of the good text, so a case has one fault only. The texts to
    // replace depend on the page above: due at +60 gives 08:01:00, and the level is 1. If one is
    // not found, the check names it before replace() throws.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const struct {
        const char* name;
        std::string text;
        const char* problem;
    } cases[] = {
        {"no end line", replaced("end\r\n", ""), "torn"},
        {"cut inside the end line", replaced("end\r\n", "en"), "torn"},
        {"another header", replaced("QuillBeam held page", "QuillBeam queue"), "not a held page"},
        {"format 0", replaced("format 1", "format 0"), "not a held page"},
        {"an unknown field", replaced("level: 1", "colour: 1"), "unknown field"},
        {"a field twice", replaced("level: 1", "level: 1\r\nlevel: 2"), "twice"},
        {"a field missing", replaced("resent: 0\r\n", ""), "no \"resent\""},
        {"no recipient", replaced("to: 5551234\r\n", ""), "no recipient"},
        {"a date that does not exist", replaced("due: 2026-08-01T08:01:00Z", "due: 2026-02-30T08:01:00Z"), "\"due\""},
        {"a level past 11", replaced("level: 1", "level: 12"), "\"level\""},
        {"a line without a field name", replaced("level: 1", "level 1"), "no field name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        // Starts as true so that the parser has to clear it; a damaged page must not pass for one
        // of a newer format, which would be left in place.
        bool newer = true;
        EXPECT_FALSE(parseHeldPage(c.text, problem, newer));
        EXPECT_FALSE(newer);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    std::string problem;
    bool newer = false;
    const std::optional<HeldPage> back = parseHeldPage(good, problem, newer);
    ASSERT_TRUE(back) << problem;
    expectSamePage(*back, p);
    // A control character in a value cannot start a line of its own.
    p.from = "x\r\nto: 5550000";
    // Written raw, this sender would end its line and add a second "to:" line, and so a second
    // recipient.
    const std::optional<HeldPage> injected = parseHeldPage(formatHeldPage(p), problem, newer);
    ASSERT_TRUE(injected) << problem;
    EXPECT_EQ(injected->recipients, std::vector<std::string>{"5551234"});
}

TEST_F(HoldSpoolTest, APageThatCannotBeWrittenLeavesNothingBehind)
{
    HoldSpool spool(dir);
    ASSERT_TRUE(openSpool(spool));
    HeldPage p = page("5551234", 60, std::string(200, 'x'));
    {
        // The inner block ends the fault before the same page is added again.
        FullDisk full(64);
        EXPECT_FALSE(spool.add(p));
    }
    EXPECT_EQ(spool.size(), 0u);
    EXPECT_EQ(spoolFiles(), std::vector<std::string>{".gateway"});
    ASSERT_TRUE(spool.add(p));
    // The failed add() used up no id.
    EXPECT_EQ(p.id, 1u);
}

TEST_F(HoldSpoolTest, AThousandHeldPagesSurviveARestartInOrder)
{
    // Due times in a scrambled order, every tenth page at level 0.
    auto pageNumber = [](int i) {
        // 7919 shares no factor with 1000, so the thousand due times are all different, from 0 to
        // 999 minutes: page 1 gets 919 and page 2 gets 838.
        return page("555" + std::to_string(1000 + i), (i * 7919) % 1000 * 60, "page " + std::to_string(i),
                    i % 10 == 0 ? 0 : 1);
    };
    {
        HoldSpool spool(dir);
        ASSERT_TRUE(openSpool(spool));
        for (int i = 0; i < 10; ++i) {
            HeldPage p = pageNumber(i);
            ASSERT_TRUE(spool.add(p)) << i;
        }
    }
    // The rest as the gateway writes them, without a sync each: the disk's
    // speed is not what this test is about.
    for (int i = 10; i < 1000; ++i) {
        HeldPage p = pageNumber(i);
        // Pages 0 to 9 got the ids 1 to 10 from add(), so page 10 continues with 11, and its file
        // name must carry the same number.
        p.id = static_cast<uint64_t>(i + 1);
        char name[40];
        std::snprintf(name, sizeof name, "spool/%08d.held", i + 1);
        writeFile(name, formatHeldPage(p));
    }
    HoldSpool spool(dir);
    ASSERT_TRUE(openSpool(spool));
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(spool.size(), 1000u);
    // One minute past the latest due time, 999 minutes, so every page is included.
    const std::vector<HeldPage> due = spool.due(t0 + 1000 * 60);
    ASSERT_EQ(due.size(), 1000u);
    for (size_t i = 1; i < due.size(); ++i) {
        SCOPED_TRACE(i);
        // The two bools compare as 0 and 1, so this is false only where a page of another level
        // stands before one of level 0.
        const bool levelOrder = (due[i - 1].level == 0) >= (due[i].level == 0);
        ASSERT_TRUE(levelOrder);
        if (due[i - 1].level == due[i].level) {
            ASSERT_LE(due[i - 1].dueUtc, due[i].dueUtc);
        }
    }
    EXPECT_EQ(due[0].level, 0);
    // Page 0 has level 0 and offset 0, the earliest of all.
    EXPECT_EQ(due[0].text, "page 0");
    // Cancelled through a second object while spool is open; the count of 999 below is read from
    // the disk.
    EXPECT_EQ(HoldSpool(dir).cancel(500), CancelResult::cancelled);
    std::vector<SpoolProblem> listed;
    EXPECT_EQ(HoldSpool(dir).list(listed).size(), 999u);
    HeldPage next = page("5551234", 0);
    ASSERT_TRUE(spool.add(next));
    EXPECT_EQ(next.id, 1001u);
}
