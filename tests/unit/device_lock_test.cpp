// The UUCP lock on the modem in a lock directory of the test's own: created
// with this process's id, refused while a live process holds it, taken over
// from a process that has gone (and by one taker only), never taken where
// something other than a lock file stands, and "go on without" where it
// cannot be made.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "harness.h"
#include "platform/device_lock.h"
#include "platform/serial_device.h"

namespace {

std::string pidLine(long pid)
{
    char text[24];
    std::snprintf(text, sizeof text, "%10ld\n", pid);
    return text;
}

std::string binaryPid(int32_t pid)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &pid, 4);
    return bytes;
}

// The id of a process that has ended and been reaped.
long goneProcess()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Lets go of the kernel lock of a lock that lockDevice took.
void closeLock(LockAttempt& attempt)
{
    if (attempt.fd >= 0) ::close(attempt.fd);
    attempt.fd = -1;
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
    std::string lockPath() const { return lockDir + "/LCK..ttyUSB7"; }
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

TEST_F(DeviceLockTest, TheProcessALockFileNames)
{
    const struct {
        const char* text;
        std::string bytes;
        long owner;
    } cases[] = {
        {"ten characters and a newline", pidLine(301), 301},
        {"ASCII in four bytes", "301\n", 301},
        {"ASCII without a newline", "301", 301},
        {"binary, four bytes", binaryPid(301), 301},
        {"the largest id Linux gives", "4194304\n", 4194304},
        {"twenty digits", "99999999999999999999\n", 0},
        {"above any process id", "4194305\n", 0},
        {"zero", pidLine(0), 0},
        {"negative", pidLine(-5), 0},
        {"negative in four bytes", "-12\n", 0},
        {"binary negative", binaryPid(-1), 0},
        {"binary above any process id", binaryPid(0x0A636261), 0},
        {"empty", "", 0},
        {"text", "hello\n", 0},
        {"digits and text", "301 tty\n", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(lockTextOwner(c.bytes), c.owner) << c.text;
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
        {"held by a live process, ASCII in four bytes", "  1\n", LockState::inUse, 1, "  1\n"},
        {"held by a live process, binary", binaryPid(::getppid()), LockState::inUse, ::getppid(),
         binaryPid(::getppid())},
        {"left by a process that has gone", pidLine(goneProcess()), LockState::taken, 0, pidLine(me)},
        {"naming an absurd process", "99999999999999999999\n", LockState::taken, 0, pidLine(me)},
        {"empty", std::string(), LockState::taken, 0, pidLine(me)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        std::filesystem::remove(lockFile());
        if (c.before) writeFile(lockFile(), *c.before);
        LockAttempt attempt = lockDevice(lockDir, device);
        EXPECT_EQ(attempt.state, c.state);
        EXPECT_EQ(attempt.holder, c.holder);
        EXPECT_EQ(readFile(lockFile()), c.after);
        EXPECT_EQ(lockDirEntries(), std::vector<std::string>{"LCK..ttyUSB7"});
        closeLock(attempt);
    }
}

TEST_F(DeviceLockTest, WhatIsNotALockFileIsNotALockTakenAndIsLeftAlone)
{
    const struct {
        const char* what;
        std::function<void(const std::string& path)> make;
        std::filesystem::file_type type;
        std::string why;
    } cases[] = {
        {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); },
         std::filesystem::file_type::directory, ": a directory, not a lock file"},
        // Opened without blocking: a FIFO nobody writes to does not hold the open.
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         std::filesystem::file_type::fifo, ": a FIFO, not a lock file"},
        {"a symbolic link", [](const std::string& p) { std::filesystem::create_symlink("/etc/passwd", p); },
         std::filesystem::file_type::symlink, ": a symbolic link, not a lock file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(lockFile());
        c.make(lockFile());
        const LockAttempt attempt = lockDevice(lockDir, device);
        EXPECT_EQ(attempt.state, LockState::refused);
        EXPECT_EQ(attempt.why, lockPath() + c.why);
        EXPECT_EQ(attempt.fd, -1);
        EXPECT_EQ(std::filesystem::symlink_status(lockFile()).type(), c.type);
        EXPECT_EQ(lockDirEntries(), std::vector<std::string>{"LCK..ttyUSB7"});
    }
}

TEST_F(DeviceLockTest, ARefusedLockKeepsTheDeviceClosedAndSaysWhy)
{
    ::setenv("QUILLBEAM_LOCK_DIR", lockDir.c_str(), 1);
    std::filesystem::create_directory("locks/LCK..null");
    setSerialDevice(nullptr);
    SerialDevice& port = serialDevice();
    EXPECT_EQ(port.open("/dev/null"), -1);
    EXPECT_EQ(port.error(), lockDir + "/LCK..null: a directory, not a lock file");
    EXPECT_EQ(port.lockHolder(), 0);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(takeDeviceLockNotice(), "");  // not "going on without a lock"
}

TEST_F(DeviceLockTest, AStaleLockIsTakenOverOnlyWhileItIsTheOneFoundStale)
{
    // Sender B finds the lock stale; sender A takes it over whole before B
    // comes to take it. B must not remove A's fresh lock.
    writeFile(lockFile(), pidLine(goneProcess()));
    LockFileLook seenByB(lockPath());
    ASSERT_TRUE(seenByB.notALock().empty());
    const long senderA = ::getppid();  // alive, and not this process
    LockAttempt takenByA = lockDevice(lockDir, device, senderA);
    ASSERT_EQ(takenByA.state, LockState::taken);

    EXPECT_EQ(seenByB.takeOver(), LockFileLook::Takeover::changed);
    EXPECT_EQ(readFile(lockFile()), pidLine(senderA));
    const LockAttempt takenByB = lockDevice(lockDir, device);  // B looks again
    EXPECT_EQ(takenByB.state, LockState::inUse);
    EXPECT_EQ(takenByB.holder, senderA);
    EXPECT_EQ(readFile(lockFile()), pidLine(senderA));
    closeLock(takenByA);
}

TEST_F(DeviceLockTest, AHoldersKernelLockKeepsItsLockWhateverItsId)
{
    // A holder whose id this process cannot see (another pid namespace
    // sharing the lock directory) looks gone; its kernel lock on the file
    // says otherwise.
    const long unseen = goneProcess();
    LockAttempt holder = lockDevice(lockDir, device, unseen);
    ASSERT_EQ(holder.state, LockState::taken);
    const LockAttempt refused = lockDevice(lockDir, device);
    EXPECT_EQ(refused.state, LockState::refused);
    EXPECT_EQ(refused.why, lockPath() + ": held by another program");
    EXPECT_EQ(readFile(lockFile()), pidLine(unseen));
    EXPECT_EQ(lockDirEntries(), std::vector<std::string>{"LCK..ttyUSB7"});

    closeLock(holder);  // its process has really gone now
    LockAttempt taken = lockDevice(lockDir, device);
    EXPECT_EQ(taken.state, LockState::taken);
    EXPECT_EQ(readFile(lockFile()), pidLine(::getpid()));
    closeLock(taken);
}

TEST_F(DeviceLockTest, TwoProcessesTakingOverTheSameStaleLockNeverBothHaveIt)
{
    writeFile(lockFile(), pidLine(goneProcess()));
    // Each round starts from the stale lock the last round's winner left.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int go[2], results[2], end[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(results), 0);
        ASSERT_EQ(::pipe(end), 0);
        pid_t takers[2];
        for (pid_t& taker : takers) {
            taker = ::fork();
            if (taker == 0) {
                ::close(go[1]);
                ::close(results[0]);
                ::close(end[1]);
                char c;
                if (::read(go[0], &c, 1) != 1) ::_exit(1);
                const LockAttempt attempt = lockDevice(lockDir, device);
                const char state = "tiru"[static_cast<int>(attempt.state)];
                if (::write(results[1], &state, 1) != 1) ::_exit(1);
                (void)!::read(end[0], &c, 1);  // keeps what it took until the round ends
                ::_exit(0);
            }
        }
        ::close(go[0]);
        ::close(results[1]);
        ::close(end[0]);
        EXPECT_EQ(::write(go[1], "gg", 2), 2);
        std::string states;
        pollfd p{results[0], POLLIN, 0};
        char c;
        while (states.size() < 2 && ::poll(&p, 1, 10000) > 0 && ::read(results[0], &c, 1) == 1) states += c;
        const long owner = lockTextOwner(readFile(lockFile()));
        ::close(go[1]);
        ::close(results[0]);
        ::close(end[1]);
        for (pid_t taker : takers) ::waitpid(taker, nullptr, 0);

        std::sort(states.begin(), states.end());
        EXPECT_TRUE(states == "it" || states == "rt")
            << "[" << states << "]";  // one took it; the other found it in use
        EXPECT_TRUE(owner == takers[0] || owner == takers[1]) << owner;
    }
}

TEST_F(DeviceLockTest, UnlockingRemovesOnlyOurOwnLock)
{
    LockAttempt attempt = lockDevice(lockDir, device);
    ASSERT_EQ(attempt.state, LockState::taken);
    EXPECT_EQ(std::filesystem::status(lockFile()).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::others_read);  // other programs must be able to read the id
    unlockDevice(lockDir, device);
    EXPECT_FALSE(exists(lockFile()));
    closeLock(attempt);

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
    EXPECT_EQ(holdDeviceLock("/dev/ttyUSB7").state, LockState::taken);
    EXPECT_EQ(readFile(lockFile()), pidLine(::getpid()));
    EXPECT_EQ(holdDeviceLock("/dev/ttyUSB7").state, LockState::taken);  // reopened: kept
    // Held with a kernel lock: a taker that took this process for gone
    // could not take it over.
    const int other = ::open(lockFile().c_str(), O_RDONLY);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    EXPECT_EQ(holdDeviceLock("/dev/ttyUSB8").state, LockState::taken);  // another port: the first is let go
    EXPECT_FALSE(exists(lockFile()));
    EXPECT_TRUE(exists("locks/LCK..ttyUSB8"));
    writeFile("locks/LCK..ttyS3", pidLine(::getppid()));
    const LockAttempt inUse = holdDeviceLock("/dev/ttyS3");
    EXPECT_EQ(inUse.state, LockState::inUse);
    EXPECT_EQ(inUse.holder, ::getppid());
    releaseDeviceLock();
    EXPECT_EQ(lockDirEntries(), std::vector<std::string>{"LCK..ttyS3"});

    ::setenv("QUILLBEAM_LOCK_DIR", (dir + "/missing").c_str(), 1);
    EXPECT_EQ(holdDeviceLock("/dev/ttyUSB7").state, LockState::unavailable);  // goes on without
    const std::string notice = takeDeviceLockNotice();
    EXPECT_NE(notice.find("No lock on the modem: " + dir + "/missing"), std::string::npos) << notice;
    EXPECT_EQ(holdDeviceLock("/dev/ttyUSB9").state, LockState::unavailable);
    EXPECT_EQ(takeDeviceLockNotice(), "");  // said once
}
