// The one way the program rewrites a user's file: atomically, through links,
// keeping owner and mode, and cleaning up after a rewrite that was killed.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "directory/directory.h"
#include "directory/groups.h"
#include "full_disk.h"
#include "harness.h"
#include "platform/files.h"
#include "settings/owner_info.h"
#include "settings/settings_file.h"

namespace fs = std::filesystem;

namespace {

struct stat statOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

mode_t modeOf(const std::string& path) { return statOf(path).st_mode & 07777; }

bool isLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The names in a directory that look like a rewrite's temporaries.
std::vector<std::string> temporariesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".qbtmp.") != std::string::npos) names.push_back(name);
    }
    return names;
}

}  // namespace

class FileRewrite : public HeadlessTest {};

TEST_F(FileRewrite, ALinkedFileIsRewrittenAtItsTargetAndStaysALink)
{
    const struct {
        const char* what;
        std::function<void(const std::string& dir)> prepare;
        std::string target;  // where the bytes must land
    } cases[] = {
        {"a plain file", [](const std::string&) { std::ofstream("USER.IDX") << "old"; }, "USER.IDX"},
        {"a missing file", [](const std::string&) {}, "USER.IDX"},
        {"a relative link", [](const std::string&) { fs::create_symlink("shared/USER.IDX", "USER.IDX"); },
         "shared/USER.IDX"},
        {"an absolute link", [](const std::string& home) { fs::create_symlink(home + "/shared/USER.IDX", "USER.IDX"); },
         "shared/USER.IDX"},
        {"a chain of links, relative to each link's own directory",
         [](const std::string&) {
             fs::create_directory("hop");
             fs::create_symlink("../shared/USER.IDX", "hop/USER.IDX");
             fs::create_symlink("hop/USER.IDX", "USER.IDX");
         },
         "shared/USER.IDX"},
        {"a link whose target is still missing",
         [](const std::string&) {
             fs::remove("shared/USER.IDX");
             fs::create_symlink("shared/USER.IDX", "USER.IDX");
         },
         "shared/USER.IDX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string caseDir = dir + "/case";
        fs::remove_all(caseDir);
        fs::create_directories(caseDir + "/shared");
        fs::current_path(caseDir);
        std::ofstream("shared/USER.IDX") << "old";
        c.prepare(caseDir);
        const bool linked = isLink("USER.IDX");

        EXPECT_TRUE(replaceFileAtomically("USER.IDX", "new bytes"));
        EXPECT_EQ(readFile(c.target), "new bytes");
        EXPECT_EQ(readFile("USER.IDX"), "new bytes");
        EXPECT_EQ(isLink("USER.IDX"), linked) << "a link stays a link";
        EXPECT_TRUE(temporariesIn(".").empty());
        EXPECT_TRUE(temporariesIn("shared").empty());
        fs::current_path(dir);
    }
}

TEST_F(FileRewrite, ALinkThatNeverEndsFailsAndWritesNothing)
{
    fs::create_symlink("B.IDX", "A.IDX");
    fs::create_symlink("A.IDX", "B.IDX");
    errno = 0;
    EXPECT_FALSE(replaceFileAtomically("A.IDX", "new"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(isLink("A.IDX"));
    EXPECT_TRUE(temporariesIn(".").empty());
}

TEST_F(FileRewrite, AnOldFileKeepsItsModeANewOneGets0666LessTheUmask)
{
    const struct {
        int oldMode;  // -1: no file yet
        mode_t umask;
        mode_t expected;
    } cases[] = {
        {0600, 022, 0600}, {0640, 077, 0640}, {0664, 022, 0664}, {0444, 022, 0444},
        {-1, 022, 0644},   {-1, 077, 0600},   {-1, 002, 0664},   {-1, 0, 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "old mode " << std::oct << c.oldMode << ", umask " << c.umask);
        fs::remove("COMM.IDX");
        if (c.oldMode >= 0) {
            writeFile("COMM.IDX", "old");
            ASSERT_EQ(::chmod("COMM.IDX", static_cast<mode_t>(c.oldMode)), 0);
        }
        {
            const Umask mask(c.umask);
            EXPECT_TRUE(replaceFileAtomically("COMM.IDX", "new"));
        }
        EXPECT_EQ(modeOf("COMM.IDX"), c.expected);
        EXPECT_EQ(readFile("COMM.IDX"), "new");
    }

    // Through a link the target's mode is kept, not the link's.
    fs::create_directory("shared");
    writeFile("shared/NAME.IDX", "old");
    ASSERT_EQ(::chmod("shared/NAME.IDX", 0640), 0);
    fs::create_symlink("shared/NAME.IDX", "NAME.IDX");
    EXPECT_TRUE(replaceFileAtomically("NAME.IDX", "new"));
    EXPECT_EQ(modeOf("shared/NAME.IDX"), 0640u);
}

TEST_F(FileRewrite, TheOldOwnerAndGroupAreKept)
{
    writeFile("group.idx", "old");
    // Only a process that may give files away can keep another user's
    // ownership; any other keeps its own files its own.
    const bool mayChown = ::geteuid() == 0;
    const uid_t owner = mayChown ? 4321 : ::geteuid();
    const gid_t group = mayChown ? 4322 : ::getegid();
    ASSERT_EQ(::chown("group.idx", owner, group), 0);
    ASSERT_EQ(::chmod("group.idx", 0640), 0);
    EXPECT_TRUE(replaceFileAtomically("group.idx", "new"));
    const struct stat st = statOf("group.idx");
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FileRewrite, AFailedRewriteLeavesTheOldFileAndNoTemporary)
{
    writeFile("USER.IDX", "old users");
    {
        FullDisk full;
        errno = 0;
        EXPECT_FALSE(replaceFileAtomically("USER.IDX", std::string(4096, 'x')));
        EXPECT_EQ(errno, EFBIG) << "the cause is left for the report";
    }
    EXPECT_EQ(readFile("USER.IDX"), "old users");
    EXPECT_TRUE(temporariesIn(".").empty());
}

TEST_F(FileRewrite, AnAppendThatFailsLeavesNoPartOfItsBytes)
{
    writeFile("USER.IDX", "Bob ? Smith 5551234 3\r\n");
    {
        FullDisk full(30);  // room for a few bytes of the line, not for all of it
        EXPECT_FALSE(appendToFile("USER.IDX", "Ann ? Lee 5552345 1\r\n"));
    }
    EXPECT_EQ(readFile("USER.IDX"), "Bob ? Smith 5551234 3\r\n");

    EXPECT_TRUE(appendToFile("USER.IDX", "Ann ? Lee 5552345 1\r\n"));
    EXPECT_EQ(readFile("USER.IDX"), "Bob ? Smith 5551234 3\r\nAnn ? Lee 5552345 1\r\n");
    {
        const Umask mask(027);
        EXPECT_TRUE(appendToFile("NEW.IDX", "x"));
    }
    EXPECT_EQ(modeOf("NEW.IDX"), 0640u);
}

TEST_F(FileRewrite, TemporariesOfAKilledRewriteAreRemovedAtTheNextStart)
{
    // 99999999 is above any process id the system hands out.
    const std::string self = std::to_string(::getpid()), parent = std::to_string(::getppid());
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {"USER.IDX.qbtmp.99999999.a8Zk3Q", true},         // its process is gone
        {"USER.IDX.qbtmp." + self + ".a8Zk3Q", true},     // this process's id: older than this run
        {"USER.IDX.qbtmp." + parent + ".a8Zk3Q", false},  // a running process may still be writing it
        {"USER.IDX.qbtmp.99999999.a8Z", false},           // not a name the program gives
        {"USER.IDX.qbtmp.x.a8Zk3Q", false},
        {"OTHER.IDX.qbtmp.99999999.a8Zk3Q", false},  // not a temporary of the program's files
        {"USER.IDX.bak", false},
        {"USER.IDX", false},
        {"shared/group.idx.qbtmp.99999999.a8Zk3Q", true},  // beside the target of a link
        {"group.idx.qbtmp.99999999.a8Zk3Q", false},        // group.idx is a link: its target's directory counts
        {"COMM.IDX.qbtmp.99999999.b9Yj2P", true},
        {"NAME.IDX.qbtmp.99999999.c0Xi1O", true},
    };
    fs::create_directory("shared");
    fs::create_symlink("shared/group.idx", "group.idx");
    for (const auto& c : cases) writeFile(c.name, "partial");
    writeFile("NAME.IDX", "Pat Smith\r\n");

    EXPECT_FALSE(run([] { programEntry(); }));  // stops at the first welcome page

    for (const auto& c : cases) EXPECT_EQ(exists(c.name), !c.removed) << c.name;
}

TEST_F(FileRewrite, EveryDataFileIsRewrittenThroughItsLinkWithItsOwnerAndMode)
{
    const bool mayChown = ::geteuid() == 0;
    const uid_t owner = mayChown ? 4321 : ::geteuid();
    const gid_t group = mayChown ? 4322 : ::getegid();
    const struct {
        const char* name;
        const char* old;  // null: the link's target does not exist yet
        std::function<void()> rewrite;
    } cases[] = {
        {"COMM.IDX", "old settings", [] { saveSettings(); }},
        {"USER.IDX", "Bob ? Smith 5551234 3\r\nAnn ? Lee 5552345 1\r\n",
         [] {
             loadDirectory();
             userDirectory.head->deleted = 1;
             saveDirectory();
         }},
        {"group.idx", "~Sales\r\n",
         [] {
             loadGroups();
             appendGroup(newGroupEntry());
             setEntryName(userGroups.list->nextGroup, "ops");
             saveGroups();
         }},
        {"NAME.IDX", nullptr,
         [this] {
             type("Pat Smith\rAcme\r1 Main St\rTown\r555-1234\r");
             run([] { ensureOwnerInfo(); });  // the keys end in the settings form that follows
         }},
    };
    fs::create_directory("shared");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = std::string("shared/") + c.name;
        if (c.old) {
            writeFile(target, c.old);
            ASSERT_EQ(::chown(target.c_str(), owner, group), 0);
            ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        }
        fs::create_symlink(target, c.name);

        c.rewrite();

        EXPECT_TRUE(isLink(c.name));
        ASSERT_TRUE(exists(target));
        EXPECT_NE(readFile(target), c.old ? c.old : "");
        EXPECT_TRUE(temporariesIn("shared").empty());
        if (!c.old) continue;
        const struct stat st = statOf(target);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
    }
}
