// A disk that is full while the guard lives: no file may grow past the given
// size (the process's file-size limit, with its signal ignored), so writes
// fail the way they fail on a full disk.
#pragma once

#include <sys/resource.h>

#include <csignal>

class FullDisk {
public:
    explicit FullDisk(rlim_t bytes = 0)
    {
        ::getrlimit(RLIMIT_FSIZE, &kept);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit full{bytes, kept.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &full);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &kept);
        std::signal(SIGXFSZ, previousHandler);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit kept{};
    void (*previousHandler)(int) = nullptr;
};
