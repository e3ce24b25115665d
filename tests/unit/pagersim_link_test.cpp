// The real serial code against the simulator (build/pagersim) on a
// pseudo-terminal, in real time: the port opens at the chosen speed, the
// reset is answered, and a hang-up ends the call at the simulator's end.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "comm/delay.h"
#include "comm/modem.h"
#include "comm/serial_port.h"
#include "harness.h"
#include "platform/backend.h"
#include "settings/settings.h"

namespace {

// The machine's own clocks; a wait sleeps on the serial descriptor.
class RealTimeBackend : public Backend {
public:
    int64_t monotonicMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    int64_t localWallMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    WaitOutcome waitUntil(int64_t deadlineMs, WaitPurpose, int serialFd) override
    {
        WaitOutcome outcome;
        const int timeout = static_cast<int>(std::max<int64_t>(0, deadlineMs - monotonicMs()));
        pollfd p{serialFd, POLLIN, 0};
        outcome.serial = ::poll(&p, serialFd >= 0 ? 1 : 0, timeout) > 0;
        return outcome;
    }
    void present(const VideoState&, bool) override {}
    void beep(int) override {}
    [[noreturn]] void exitProcess(int status) override { throw ProgramExit(status); }
};

}  // namespace

class PagersimLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* buildDir = std::getenv("QB_BUILD_DIR");
        if (!buildDir) GTEST_SKIP() << "QB_BUILD_DIR is not set (ctest sets it)";
        const std::string simulator = std::string(buildDir) + "/pagersim";
        if (::access(simulator.c_str(), X_OK) != 0) GTEST_SKIP() << simulator << " is not built";

        previousDir = std::filesystem::current_path();
        char pattern[] = "/tmp/quillbeam-sim-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        std::filesystem::current_path(dir);
        startSimulator(simulator);
        setBackend(&realTime);
        resetProgramState();
        setSerialDevice(nullptr);
    }

    void TearDown() override
    {
        if (dir.empty()) return;
        resetProgramState();
        if (simulatorPid > 0) {
            ::kill(simulatorPid, SIGTERM);
            ::waitpid(simulatorPid, nullptr, 0);
        }
        std::filesystem::current_path(previousDir);
        std::filesystem::remove_all(dir);
    }

    void startSimulator(const std::string& simulator)
    {
        simulatorPid = ::fork();
        ASSERT_GE(simulatorPid, 0);
        if (simulatorPid == 0) {
            std::freopen("trace.log", "w", stderr);
            ::execl(simulator.c_str(), "pagersim", "--link", "./COM1", "--record", "pages.jsonl", "--connect-code", "1",
                    "--trace", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        struct stat st;
        for (int i = 0; i < 250 && ::lstat("COM1", &st) != 0; ++i) ::usleep(20000);
        ASSERT_EQ(::lstat("COM1", &st), 0) << "pagersim made no ./COM1";
    }

    RealTimeBackend realTime;
    pid_t simulatorPid = -1;
    std::string dir;
    std::filesystem::path previousDir;
};

TEST_F(PagersimLink, OpensAtTheChosenSpeedAndTheResetIsAnswered)
{
    settings.baudRate = 2400;
    serialApplySettings();
    ASSERT_STREQ(serialPort.deviceError, "");
    termios t{};
    ASSERT_EQ(::tcgetattr(serialDevice().fd(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), speed_t{B2400});
    EXPECT_EQ(modemReset(), 1);
    EXPECT_EQ(modemCheckPower(), 1);
}

TEST_F(PagersimLink, AHangUpEndsTheCallAtTheSimulator)
{
    serialApplySettings();
    ASSERT_EQ(modemCheckPower(), 1);
    modemBuildInitString();
    modemCommand(modemInitCommand, 0, 0);
    delayOneSecond();  // the echo of the command line and the answer
    ringFlush();
    ASSERT_EQ(modemCommand("ATDT5551234\r", 1, 30), resultConnect);
    hangUp();
    // Had the call stayed up, the host would take this for data and answer "ID=".
    EXPECT_EQ(modemCommand("ATDT5551234\r", 1, 30), resultConnect);
}
