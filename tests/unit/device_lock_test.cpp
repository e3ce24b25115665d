// The UUCP lock on the modem in a lock directory of the test's own: created
// with this process's id, refused while a live process holds it, taken over
// from a process that has gone, and "go on without" where it cannot be made.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "harness.h"
#include "platform/device_lock.h"

namespace {

std::string pidLine(long pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

// The id of a process that has ended and been reaped.
long goneProcess()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

class DeviceLockTest : public HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        std::filesystem::create_directory("locks");
        lockDir = dir + "/locks";
    }
    void TearDown() override
    {
        releaseDeviceLock();
        ::unsetenv("QUILLBEAM_LOCK_DIR");
        HeadlessTest::TearDown();
    }
    std::string lockFile() const { return "locks/LCK..ttyUSB7"; }
    // Everything in the lock directory: no temporary file may be left behind.
    std::vector<std::string> lockDirEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator("locks")) names.push_back(e.path().filename());
        return names;
    }

    std::string lockDir;
    const std::string device = "/dev/ttyUSB7";
};

TEST_F(DeviceLockTest, TheLockFileIsNamedAfterTheDeviceALinkPointsTo)
{
    EXPECT_EQ(lockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(lockFileName("/dev/ttyS1"), "LCK..ttyS1");
    writeFile("realdevice", "");
    std::filesystem::create_symlink(dir + "/realdevice", "COM1");
    EXPECT_EQ(lockFileName("COM1"), "LCK..realdevice");
}

TEST_F(DeviceLockTest, TheStatesOfTheLockFile)
{
    const long me = ::getpid();
    const struct {
        const char* situation;
        std::optional<std::string> before;  // the lock file's bytes, none when absent
        LockState state;
        long holder;
        std::string after;
    } cases[] = {
        {"free", std::nullopt, LockState::taken, 0, pidLine(me)},
        {"our own", pidLine(me), LockState::taken, 0, pidLine(me)},
        {"held by a live process", pidLine(::getppid()), LockState::inUse, ::getppid(), pidLine(::getppid())},
        {"left by a process that has gone", pidLine(goneProcess()), LockState::taken, 0, pidLine(me)},
        {"empty", std::string(), LockState::taken, 0, pidLine(me)},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(lockFile());
        if (c.before) writeFile(lockFile(), *c.before);
        const LockAttempt attempt = lockDevice(lockDir, device);
        EXPECT_EQ(attempt.state, c.state) << c.situation;
        EXPECT_EQ(attempt.holder, c.holder) << c.situation;
        EXPECT_EQ(readFile(lockFile()), c.after) << c.situation;
        EXPECT_EQ(lockDirEntries(), std::vector<std::string>{"LCK..ttyUSB7"}) << c.situation;
    }
}

TEST_F(DeviceLockTest, UnlockingRemovesOnlyOurOwnLock)
{
    ASSERT_EQ(lockDevice(lockDir, device).state, LockState::taken);
    EXPECT_EQ(std::filesystem::status(lockFile()).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);  // other programs must be able to read the id
    unlockDevice(lockDir, device);
    EXPECT_FALSE(exists(lockFile()));

    writeFile(lockFile(), pidLine(::getppid()));
    unlockDevice(lockDir, device);
    EXPECT_EQ(readFile(lockFile()), pidLine(::getppid()));
}

TEST_F(DeviceLockTest, ALockDirectoryThatCannotBeWrittenMeansNoLock)
{
    const LockAttempt attempt = lockDevice(dir + "/missing", device);
    EXPECT_EQ(attempt.state, LockState::unavailable);
    EXPECT_NE(attempt.why.find(dir + "/missing"), std::string::npos) << attempt.why;
}

TEST_F(DeviceLockTest, TheProcessHoldsOneLockAndSaysOnceWhenItCannot)
{
    ::setenv("QUILLBEAM_LOCK_DIR", lockDir.c_str(), 1);
    EXPECT_EQ(lockDirectory(), lockDir);
    EXPECT_EQ(holdDeviceLock("/dev/ttyUSB7"), 0);
    EXPECT_EQ(readFile(lockFile()), pidLine(::getpid()));
    EXPECT_EQ(holdDeviceLock("/dev/ttyUSB7"), 0);  // reopened: kept
    EXPECT_EQ(holdDeviceLock("/dev/ttyUSB8"), 0);  // another port: the first is let go
    EXPECT_FALSE(exists(lockFile()));
    EXPECT_TRUE(exists("locks/LCK..ttyUSB8"));
    writeFile("locks/LCK..ttyS3", pidLine(::getppid()));
    EXPECT_EQ(holdDeviceLock("/dev/ttyS3"), ::getppid());
    releaseDeviceLock();
    EXPECT_EQ(lockDirEntries(), std::vector<std::string>{"LCK..ttyS3"});

    ::setenv("QUILLBEAM_LOCK_DIR", (dir + "/missing").c_str(), 1);
    EXPECT_EQ(holdDeviceLock("/dev/ttyUSB7"), 0);  // goes on without
    const std::string notice = takeDeviceLockNotice();
    EXPECT_NE(notice.find("No lock on the modem: " + dir + "/missing"), std::string::npos) << notice;
    EXPECT_EQ(holdDeviceLock("/dev/ttyUSB9"), 0);
    EXPECT_EQ(takeDeviceLockNotice(), "");  // said once
}
