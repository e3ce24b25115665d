// The real serial code against the simulator (build/pagersim) on a
// pseudo-terminal, in real time. Skipped while the simulator is not built;
// ctest says where it is in QB_BUILD_DIR.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "real_time_backend.h"

// Starts pagersim with the options given to startSimulator.
class SimulatorTest : public ::testing::Test {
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
        simulatorPath = simulator;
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

    // pagersim on ./COM1, recording its pages in pages.jsonl and tracing to
    // trace.log, with further options.
    void startSimulator(const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args{"pagersim", "--link", "./COM1", "--record", "pages.jsonl", "--trace"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        simulatorPid = ::fork();
        ASSERT_GE(simulatorPid, 0);
        if (simulatorPid == 0) {
            std::freopen("trace.log", "w", stderr);
            ::execv(simulatorPath.c_str(), argv.data());
            ::_exit(127);
        }
        struct stat st;
        for (int i = 0; i < 250 && ::lstat("COM1", &st) != 0; ++i) ::usleep(20000);
        ASSERT_EQ(::lstat("COM1", &st), 0) << "pagersim made no ./COM1";
    }

    RealTimeBackend realTime;
    std::string simulatorPath;
    pid_t simulatorPid = -1;
    std::string dir;
    std::filesystem::path previousDir;
};
