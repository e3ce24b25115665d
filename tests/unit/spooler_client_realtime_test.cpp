// The CUPS client run for real: stand-in `lp` and `lpstat` scripts on PATH,
// on the machine's own clock since they are real processes.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "harness.h"
#include "platform/files.h"
#include "platform/print_spooler.h"
#include "platform/process.h"
#include "real_time_backend.h"

namespace {

// An environment variable set for one test and put back after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> previous_;
};

}  // namespace

class SpoolerClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousDir = std::filesystem::current_path();
        char pattern[] = "/tmp/quillbeam-lp-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        std::filesystem::current_path(dir);
        std::filesystem::create_directory("bin");
        setBackend(&realTime);
        resetProgramState();
        path.emplace("PATH", (dir + "/bin:/usr/bin:/bin").c_str());
        lpdest.emplace("LPDEST", nullptr);
        printer.emplace("PRINTER", nullptr);
        setPrintSpooler(nullptr);
    }
    void TearDown() override
    {
        path.reset();
        lpdest.reset();
        printer.reset();
        std::filesystem::current_path(previousDir);
        std::filesystem::remove_all(dir);
    }
    void script(const std::string& name, const std::string& body)
    {
        const std::string file = dir + "/bin/" + name;
        std::ofstream(file) << "#!/bin/sh\n" << body;
        ::chmod(file.c_str(), 0755);
    }
    std::string read(const std::string& name) { return readWholeFile(name.c_str()).value_or(""); }

    RealTimeBackend realTime;
    std::string dir;
    std::filesystem::path previousDir;
    std::optional<ScopedEnv> path, lpdest, printer;
};

TEST_F(SpoolerClient, LpGetsTheFileAfterTheEndOfItsOptionsAndNothingReachesTheScreen)
{
    script("lp", "for a in \"$@\"; do echo \"$a\"; done > args.txt\n"
                 "cat > stdin.txt\n"
                 "out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                 "echo \"$out\" > stdout.txt; echo \"$err\" > stderr.txt\n"
                 "echo 'request id is memo-1 (1 file(s))'\n");
    std::ofstream("-d queue.tmp") << "memo";
    EXPECT_EQ(printSpooler().submit("-d queue.tmp"), 1);
    EXPECT_EQ(read("args.txt"), "--\n-d queue.tmp\n");
    EXPECT_EQ(read("stdin.txt"), "");
    EXPECT_EQ(read("stdout.txt"), "/dev/null\n");
    EXPECT_EQ(read("stderr.txt"), "/dev/null\n");

    script("lp", "echo 'lp: Error - The printer or class does not exist.' >&2\nexit 1\n");
    EXPECT_EQ(printSpooler().submit("queue.tmp"), -1);
    std::filesystem::remove("bin/lp");
    EXPECT_EQ(printSpooler().submit("queue.tmp"), -1);
}

// Installed: lp can be run and a destination is named or the scheduler has a
// default, asked in the C locale.
TEST_F(SpoolerClient, InstalledWhenLpRunsAndADestinationIsSet)
{
    EXPECT_FALSE(printSpooler().installed());  // no lp at all
    script("lp", "exit 0\n");
    const struct {
        const char* lpstat;  // the script's body, or null for none
        const char* lpdest;
        const char* printerName;
        bool installed;
    } cases[] = {
        {nullptr, "memo", nullptr, true},
        {nullptr, nullptr, "memo", true},
        {nullptr, nullptr, nullptr, false},
        {"[ \"$LC_ALL\" = C ] && echo 'system default destination: memo'\n", nullptr, nullptr, true},
        {"echo 'no system default destination'\n", nullptr, nullptr, false},
        {"echo 'system default destination: memo'; exit 1\n", nullptr, nullptr, false},
        {"", "", "", false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove("bin/lpstat");
        if (c.lpstat) script("lpstat", c.lpstat);
        ScopedEnv dest("LPDEST", c.lpdest);
        ScopedEnv name("PRINTER", c.printerName);
        EXPECT_EQ(printSpooler().installed(), c.installed)
            << (c.lpstat ? c.lpstat : "no lpstat") << " LPDEST=" << (c.lpdest ? c.lpdest : "-");
    }
}

namespace {

// True once the process has ended (gone, or a zombie that nobody reaps yet),
// looked at for up to two seconds: the kernel takes a moment to end it.
bool processEnds(pid_t pid)
{
    for (int look = 0; look < 200; ++look) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string state;
        if (!stat || !std::getline(stat, state)) return true;
        const size_t close = state.rfind(')');
        if (close != std::string::npos && close + 2 < state.size() && state[close + 2] == 'Z') return true;
        ::usleep(10000);
    }
    return false;
}

}  // namespace

// Stopped at its bound, the program ends with everything it started.
TEST_F(SpoolerClient, AProgramPastItsBoundIsStoppedWithItsChildrenAndCountsAsFailed)
{
    script("hang", "sleep 30 &\necho $! > child.txt\necho started > started.txt\nwait\n");
    ProgramRun run;
    run.arguments = {"hang"};
    run.boundMs = 300;
    EXPECT_EQ(runProgram(run), -1);
    EXPECT_EQ(read("started.txt"), "started\n");
    const pid_t child = static_cast<pid_t>(std::atol(read("child.txt").c_str()));
    ASSERT_GT(child, 0);
    const bool ended = processEnds(child);
    EXPECT_TRUE(ended) << "the program's child " << child << " runs on";
    if (!ended) ::kill(child, SIGKILL);

    std::string output;
    run.arguments = {"sh", "-c", "echo \"$QB_GREETING\"; exit 3"};
    run.environment = {"QB_GREETING=hello"};
    run.output = &output;
    run.boundMs = 30000;
    EXPECT_EQ(runProgram(run), 3);
    EXPECT_EQ(output, "hello\n");
}
