// A peer process for the carriers over TCP, started and stopped by a test
// or a benchmark: pagersim's listening modes or the SNPP server of
// tests/e2e/snpp_peer.pl. Its output goes to a file, where the ports it
// listens on are read (each within a bound).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class PeerProcess {
public:
    // Runs args with standard output and error into logFile.
    PeerProcess(std::vector<std::string> args, const std::string& logFile) : log(logFile)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PeerProcess()
    {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The port of the first output line that matches `pattern` (its group 1),
    // waited for ten seconds at most; 0 when none came.
    uint16_t port(const std::string& pattern) const
    {
        const std::regex re(pattern);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            const std::string output = text.str();
            std::smatch m;
            if (std::regex_search(output, m, re)) return static_cast<uint16_t>(std::stoi(m[1].str()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    pid_t pid = -1;

private:
    std::string log;
};

// The lines of a record file.
inline std::vector<std::string> recordLines(const std::string& file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}
