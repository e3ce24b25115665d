// pagersim: the modem and paging host simulator on a pseudo-terminal or a
// serial device. Owns the line, the clock and the files; the protocol lives
// in Simulator.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "options.hpp"
#include "pacer.hpp"
#include "simulator.hpp"
#include "stop_signals.hpp"

namespace {

using namespace pagersim;

// While the client has the line closed, look again this often.
constexpr Micros lineDownRecheck = 100'000;
// Longest sleep while the line is up, so that a speed of 0 set by the client
// (its way of dropping DTR on a pseudo-terminal) is noticed promptly.
constexpr Micros lineUpRecheck = 100'000;

Micros monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<Micros>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

int speedToBaud(speed_t s) {
    struct Entry {
        speed_t code;
        int baud;
    };
    static const Entry table[] = {
        {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
        {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    for (const auto& e : table)
        if (e.code == s) return e.baud;
    return 0;
}

class Trace {
public:
    explicit Trace(bool on) : on_(on), start_(monotonicNow()) {}
    void line(const char* dir, const std::string& text) const {
        if (!on_) return;
        std::fprintf(stderr, "[%9.3f] %s %s\n", static_cast<double>(monotonicNow() - start_) / 1e6, dir, text.c_str());
    }
    void bytes(const char* dir, std::string_view data) const {
        if (on_ && !data.empty()) line(dir, describeBytes(data));
    }

private:
    bool on_;
    Micros start_;
};

bool makeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    ParseResult parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "pagersim: %s\n", parsed.error.c_str());
        return 2;
    }
    const Config& cfg = parsed.config;
    if (cfg.help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    const Trace trace(cfg.trace);

    FILE* record = nullptr;
    if (!cfg.recordFile.empty()) {
        record = std::fopen(cfg.recordFile.c_str(), "a");
        if (!record) {
            std::fprintf(stderr, "pagersim: %s: %s\n", cfg.recordFile.c_str(), std::strerror(errno));
            return 1;
        }
    }

    if (cfg.listen.any()) {
        ListenOptions listen = cfg.listen;
        listen.tapHost = cfg.sim.host;
        listen.trace = cfg.trace;
        const int status = runListeners(listen, record);
        if (record) std::fclose(record);
        return status;
    }

    int fd = -1;
    std::string slaveName;
    bool linkMade = false;
    if (!cfg.device.empty()) {
        fd = open(cfg.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 || !makeRaw(fd)) {
            std::fprintf(stderr, "pagersim: %s: %s\n", cfg.device.c_str(), std::strerror(errno));
            return 1;
        }
    } else {
        fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || !ptsname(fd)) {
            std::perror("pagersim: pseudo-terminal");
            return 1;
        }
        slaveName = ptsname(fd);
        // On Linux the master's termios calls act on the slave side. A raw
        // slave keeps the line discipline from echoing the modem's own output
        // back at it before the client has set the line up.
        makeRaw(fd);
        struct stat st {};
        if (lstat(cfg.link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "pagersim: %s exists and is not a symlink\n", cfg.link.c_str());
                return 1;
            }
            unlink(cfg.link.c_str());  // left over from an earlier run
        }
        if (symlink(slaveName.c_str(), cfg.link.c_str()) != 0) {
            std::fprintf(stderr, "pagersim: %s: %s\n", cfg.link.c_str(), std::strerror(errno));
            return 1;
        }
        linkMade = true;
        std::fprintf(stderr, "pagersim: modem on %s (%s)\n", cfg.link.c_str(), slaveName.c_str());
    }

    const sigset_t waitMask = catchStopSignals();

    Simulator sim(cfg.sim);
    Pacer pacer;
    bool lineUp = true;
    bool dtrLow = false;
    int exitCode = 0;

    auto sleepFor = [&](Micros us, pollfd* pfd, nfds_t n) {
        us = std::max<Micros>(us, 0);
        timespec ts{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
        return ppoll(pfd, n, &ts, &waitMask);
    };
    auto lineDropped = [&](const char* why) {
        trace.line("--", why);
        lineUp = false;
        pacer.clear();
        sim.dtrDropped(monotonicNow());
    };
    auto collect = [&] {
        for (const Event& e : sim.takeEvents()) {
            trace.line("--", e.text);
            if (e.kind == EventKind::PageAccepted && record && e.page) {
                std::fprintf(record, "%s\n", pageRecordJson(*e.page, isoTimeNow()).c_str());
                std::fflush(record);
            }
        }
        std::string out = sim.takeOutput();
        trace.bytes("->", out);
        if (lineUp) pacer.push(out, monotonicNow());
    };

    while (!stopRequested()) {
        Micros now = monotonicNow();
        sim.advance(now);
        collect();

        if (!lineUp) {
            pollfd p{fd, POLLIN, 0};
            if (sleepFor(0, &p, 1) >= 0 && !(p.revents & POLLHUP)) {
                lineUp = true;
                trace.line("--", "line opened by the client");
                continue;
            }
            sleepFor(lineDownRecheck, nullptr, 0);
            continue;
        }

        termios t{};
        speed_t speed = B0;
        bool haveTermios = tcgetattr(fd, &t) == 0;
        if (haveTermios) {
            speed = cfgetospeed(&t);
            if (speed == B0 && !dtrLow) {
                dtrLow = true;
                trace.line("--", "line speed set to 0: DTR dropped");
                pacer.clear();
                sim.dtrDropped(now);
                collect();
            } else if (speed != B0) {
                dtrLow = false;
            }
        }
        const int baud = !cfg.pace ? 0 : cfg.baud > 0 ? cfg.baud : speedToBaud(speed);

        pollfd p{fd, POLLIN, 0};
        Micros wake = now + lineUpRecheck;
        if (auto due = sim.nextDue()) wake = std::min(wake, *due);
        if (auto slot = pacer.nextSlot(baud)) {
            if (*slot <= now)
                p.events |= POLLOUT;
            else
                wake = std::min(wake, *slot);
        }
        int n = sleepFor(wake - now, &p, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::perror("pagersim: ppoll");
            exitCode = 1;
            break;
        }
        now = monotonicNow();
        if (p.revents & POLLIN) {
            char buf[4096];
            ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0) {
                std::string_view data(buf, static_cast<std::size_t>(got));
                trace.bytes("<-", data);
                sim.receive(data, now);
                collect();
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                lineDropped("line closed by the client: DTR dropped");
                continue;
            }
        } else if (p.revents & (POLLHUP | POLLERR)) {
            lineDropped("line closed by the client: DTR dropped");
            continue;
        }
        if (p.revents & POLLOUT) {
            std::size_t allowed = pacer.allowance(now, baud);
            ssize_t put = write(fd, pacer.queued().data(), allowed);
            if (put > 0) {
                pacer.written(static_cast<std::size_t>(put), baud);
            } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                lineDropped("write failed: line closed");
            }
        }
    }

    if (linkMade) {
        // Only remove the link if it is still ours.
        char target[4096];
        ssize_t len = readlink(cfg.link.c_str(), target, sizeof target - 1);
        if (len >= 0 && std::string(target, static_cast<std::size_t>(len)) == slaveName) unlink(cfg.link.c_str());
    }
    if (record) std::fclose(record);
    close(fd);
    return exitCode;
}
