#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/backend.h"
#include "platform/wait.h"

extern char** environ;

namespace {

// A child that has not finished is looked at again after this long; the
// spooler's client usually ends within a few of these.
constexpr int64_t pollMs = 20;

// The spawn's file actions and attributes, released on every way out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// A started child, the leader of a process group of its own: stopped with
// everything it started and reaped when the wait for it is left early (a
// Ctrl-Break restart, the bound). Until it is reaped its id cannot name
// another group.
struct Child {
    pid_t pid = -1;
    int outputFd = -1;
    ~Child()
    {
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        if (outputFd >= 0) ::close(outputFd);
    }
};

// The child starts with the default action for every signal and none
// blocked, whatever the program itself does with them, and in a process group
// of its own, so that what it starts can be stopped with it.
void setUpChild(posix_spawnattr_t& attributes)
{
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> list;
    list.reserve(texts.size() + 1);
    for (std::string& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& added)
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        const size_t nameLength = equals ? static_cast<size_t>(equals - *entry) + 1 : std::strlen(*entry);
        bool replaced = false;
        for (const std::string& text : added)
            replaced = replaced || text.compare(0, nameLength, *entry, nameLength) == 0;
        if (!replaced) result.emplace_back(*entry);
    }
    result.insert(result.end(), added.begin(), added.end());
    return result;
}

void drainOutput(int fd, std::string* output)
{
    if (fd < 0) return;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        if (output) output->append(chunk, static_cast<size_t>(n));
}

// Starts the child with standard input and error on /dev/null and standard
// output on outputWrite (or /dev/null when it is -1).
pid_t startChild(const ProgramRun& run, int outputWrite)
{
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputWrite >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, outputWrite, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    setUpChild(setup.attributes);

    std::vector<std::string> arguments = run.arguments;
    std::vector<std::string> environment = environmentWith(run.environment);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

}  // namespace

int runProgram(const ProgramRun& run)
{
    if (run.arguments.empty()) return -1;
    int pipeFds[2] = {-1, -1};
    if (run.output && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    Child child;
    child.outputFd = pipeFds[0];
    child.pid = startChild(run, pipeFds[1]);
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    if (child.pid < 0) return -1;

    const int64_t deadline = backend().monotonicMs() + run.boundMs;
    for (;;) {
        drainOutput(child.outputFd, run.output);
        int status = 0;
        const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid) {
            child.pid = -1;
            drainOutput(child.outputFd, run.output);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (done < 0 && errno != EINTR) {
            child.pid = -1;
            return -1;
        }
        if (backend().monotonicMs() >= deadline) return -1;  // the child is stopped on the way out
        delayMilliseconds(pollMs);
    }
}

bool programOnPath(const std::string& name)
{
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    for (;;) {
        const size_t end = rest.find(':');
        const std::string_view dir = rest.substr(0, end);
        const std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (end == std::string_view::npos) return false;
        rest.remove_prefix(end + 1);
    }
}
