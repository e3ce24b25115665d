// The real program on a pseudo-terminal: a client opens the link, talks to
// the modem, pages, hangs up by closing the line and comes back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Bound on waiting for an answer that should come at once: reaching it means
// the answer never came, it is not a measure of speed.
constexpr int failureBoundMs = 5000;

std::string simulatorPath() {
    if (const char* dir = std::getenv("QB_BUILD_DIR")) {
        fs::path p = fs::path(dir) / "pagersim";
        if (fs::exists(p)) return p.string();
    }
    return PAGERSIM_EXECUTABLE;
}

// Reads from `fd` until `needle` has been seen; returns all that was read.
std::string readUntil(int fd, const std::string& needle) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(failureBoundMs);
    while (got.find(needle) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

class PtySimulator : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pagersim-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        link = dir / "COM1";
        record = dir / "pages.jsonl";
        int errPipe[2];
        ASSERT_EQ(pipe(errPipe), 0);
        const std::string exe = simulatorPath();
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(errPipe[1], STDERR_FILENO);
            close(errPipe[0]);
            close(errPipe[1]);
            execl(exe.c_str(), exe.c_str(), "--link", link.c_str(), "--record", record.c_str(), "--trace",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(errPipe[1]);
        stderrFd = errPipe[0];
        const std::string banner = readUntil(stderrFd, "modem on");
        ASSERT_NE(banner.find("modem on"), std::string::npos) << "simulator " << exe << " did not start: " << banner;
    }

    void TearDown() override {
        if (line >= 0) close(line);
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (stderrFd >= 0) close(stderrFd);
        fs::remove_all(dir);
    }

    int openLine() {
        int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0) return fd;
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        cfsetspeed(&t, B2400);
        tcsetattr(fd, TCSANOW, &t);
        return fd;
    }

    std::string exchange(const std::string& out, const std::string& expectEnd) {
        EXPECT_EQ(write(line, out.data(), out.size()), static_cast<ssize_t>(out.size()));
        return readUntil(line, expectEnd);
    }

    fs::path dir, link, record;
    pid_t child = -1;
    int stderrFd = -1;
    int line = -1;
};

TEST_F(PtySimulator, PageOverTheLineThenHangUpAndComeBack) {
    line = openLine();
    ASSERT_GE(line, 0) << link;
    EXPECT_EQ(exchange("ATZ\r", "OK\r\n"), "ATZ\r\r\nOK\r\n");
    EXPECT_EQ(exchange("AT V0 X4 S11=55 M1 L3 &D2 S7=30 E0\r", "0\r"), "AT V0 X4 S11=55 M1 L3 &D2 S7=30 E0\r0\r");
    EXPECT_EQ(exchange("AT DT 5551234\r", "1\r"), "1\r");
    EXPECT_EQ(exchange("\r", "ID="), "ID=");
    EXPECT_EQ(exchange("\x1bPG1\r", "\x1b[p\r"), "110 1.8\r\x06\r\x1b[p\r");
    EXPECT_EQ(exchange("\x02"
                       "123\rA \"quote\"\r\x03"
                       "388\r",
                       "\r"),
              "\x06\r");

    // Closing the line is the client dropping DTR: the modem hangs up.
    close(line);
    line = -1;
    const std::string trace = readUntil(stderrFd, "line closed by the client");
    ASSERT_NE(trace.find("line closed by the client"), std::string::npos) << trace;

    line = openLine();
    ASSERT_GE(line, 0);
    // Still numeric and silent, but back in command mode.
    EXPECT_EQ(exchange("AT\r", "0\r"), "0\r");

    std::ifstream in(record);
    std::string recorded;
    ASSERT_TRUE(std::getline(in, recorded));
    EXPECT_EQ(recorded.rfind(R"({"pager":"123","text":"A \"quote\"","type":"alpha","carrier":"modem","time":")", 0), 0u)
        << recorded;

    // SIGTERM ends the program cleanly and takes the link away.
    ASSERT_EQ(kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    child = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0);
}

}  // namespace
