// The real program's listening modes on loopback sockets: SNPP and TAP over
// TCP, the record of each page with its carrier, the network scenarios, and
// the stop on SIGTERM. Every wait is bounded; no bound measures speed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Bound on waiting for an answer that should come at once: reaching it means
// the answer never came.
constexpr int failureBoundMs = 5000;
// How long "nothing comes" is watched for.
constexpr int silenceMs = 300;

// A pagersim under QB_BUILD_DIR wins, provided the file is there. With the variable unset, or set
// to a directory without it, the path compiled in as PAGERSIM_EXECUTABLE is used.
std::string simulatorPath() {
    if (const char* dir = std::getenv("QB_BUILD_DIR")) {
        fs::path p = fs::path(dir) / "pagersim";
        if (fs::exists(p)) return p.string();
    }
    return PAGERSIM_EXECUTABLE;
}

// Reads until `needle` is in, the peer closes (closed set), or boundMs passes.
std::string readUntil(int fd, const std::string& needle, int boundMs = failureBoundMs, bool* closed = nullptr,
                      std::size_t atMost = 1 << 20) {
    std::string got;
    // The deadline is fixed once, so a peer that sends a few bytes at a time cannot stretch the
    // wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    // The search covers everything read so far, so a needle split over two reads is found. Bytes
    // that came in the same read after the needle are returned too, and the size can pass atMost
    // by up to 4095.
    while (got.find(needle) == std::string::npos && got.size() < atMost) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A negative timeout would make poll wait without end.
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        // End of stream and a read error both count as closed. The flag is set but not cleared
        // here, so a caller must start it at false.
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// One pagersim in listening mode; its ports as it told them on stderr.
class ListeningSimulator {
public:
    // Returns once the child has announced that it listens, has closed its stderr, or the bound
    // has passed. A failed setup leaves ports empty, which the tests notice through the port count
    // or a failed connect.
    explicit ListeningSimulator(std::vector<std::string> options) {
        char tmpl[] = "/tmp/pagersim-listen-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        record = dir / "pages.jsonl";
        options.insert(options.end(), {"--record", record.string()});
        int errPipe[2];
        if (pipe(errPipe) != 0) return;
        const std::string exe = simulatorPath();
        child = fork();
        if (child == 0) {
            dup2(errPipe[1], STDERR_FILENO);
            close(errPipe[0]);
            close(errPipe[1]);
            // The pointers lead into exe and options, which stay alive in the child's copy of
            // memory until execv replaces it. The list must end with a null pointer.
            std::vector<char*> argv{const_cast<char*>(exe.c_str())};
            for (std::string& o : options) argv.push_back(o.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            // Reached only if execv failed. Returning instead would run the rest of the test
            // program a second time, in the child.
            _exit(127);
        }
        // With the parent's copy of the write end closed, a child that exits early gives end of
        // file at once, and the read below need not wait out its bound.
        close(errPipe[1]);
        stderrFd = errPipe[0];
        started = readUntil(stderrFd, "pagersim: listening\n");
        std::istringstream lines(started);
        for (std::string line; std::getline(lines, line);) {
            const auto on = line.find(" on 127.0.0.1:");
            if (line.rfind("pagersim: ", 0) == 0 && on != std::string::npos)
                ports[line.substr(10, on - 10)] = std::stoi(line.substr(on + 14));
        }
    }
    // The child is killed and reaped before its directory is removed, so it cannot write there
    // meanwhile. The test on child matters: kill with -1 would signal every process the user may
    // signal.
    ~ListeningSimulator() {
        for (int fd : sockets) close(fd);
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (stderrFd >= 0) close(stderrFd);
        if (!dir.empty()) fs::remove_all(dir);
    }

    int connectTo(const std::string& carrier) {
        // Close-on-exec keeps a simulator started later from inheriting this socket, which would
        // hold the connection open after the test closes its own copy.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // A carrier that was not announced gets port 0 here, because operator[] adds the missing
        // entry.
        address.sin_port = htons(static_cast<uint16_t>(ports[carrier]));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        // The object owns the descriptor from here on; the destructor closes it, so tests must
        // not.
        sockets.push_back(fd);
        return fd;
    }

    // Reads the file afresh on each call. A file that does not exist gives an empty list, the same
    // as an empty one.
    std::vector<std::string> records() const {
        std::vector<std::string> lines;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path dir, record;
    // Above 0 means a process the destructor must end. A test that has reaped the child itself
    // sets this back to -1.
    pid_t child = -1;
    int stderrFd = -1;
    std::string started;
    std::map<std::string, int> ports;
    std::vector<int> sockets;
};

// An expectEnd that the server does not send, such as "never", makes the read run on until the
// connection closes. The check is an EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::string exchange(int fd, const std::string& out, const std::string& expectEnd, bool* closed = nullptr) {
    EXPECT_EQ(write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
    return readUntil(fd, expectEnd, failureBoundMs, closed);
}

// STX id CR text CR ETX, its checksum and CR.
std::string tapBlock(const std::string& id, const std::string& text) {
    std::string b = "\x02" + id + "\r" + text + "\r\x03";
    // The sum takes in STX through ETX. Its low 12 bits go out as three characters, '0' plus four
    // bits each, so 10 to 15 become ':' to '?'. For id "1" and text "x" it is 2 + 49 + 13 + 120 +
    // 13 + 3 = 200 = 0xC8, sent as "0<8".
    unsigned sum = 0;
    for (char c : b) sum += static_cast<unsigned char>(c) & 0x7fu;
    b += static_cast<char>('0' + ((sum >> 8) & 0xf));
    b += static_cast<char>('0' + ((sum >> 4) & 0xf));
    b += static_cast<char>('0' + (sum & 0xf));
    return b + "\r";
}

// Returns the answers to both steps joined, so a caller can compare the whole logon with one
// string.
std::string tapLogon(int fd) {
    std::string got = exchange(fd, "\r", "ID=");
    return got + exchange(fd, "\x1bPG1\r", "\x1b[p\r");
}

TEST(ListeningSimulator, PagesOverSnppAndTapAreRecordedWithTheirCarrier) {
    // Port 0 lets the system choose a free port, so runs side by side do not collide; the real
    // number is read from stderr.
    ListeningSimulator sim({"--snpp-listen", "127.0.0.1:0", "--tap-listen", "127.0.0.1:0"});
    ASSERT_EQ(sim.ports.size(), 2u) << sim.started;

    const int snpp = sim.connectTo("snpp");
    ASSERT_GE(snpp, 0);
    EXPECT_EQ(readUntil(snpp, "\r\n"), "220 pagersim SNPP server ready\r\n");
    // Three commands go out in one write. Only the last reply ends in this needle, so the read
    // gathers all three.
    EXPECT_EQ(exchange(snpp, "PAGE 5551234\r\nMESS disk full\r\nSEND\r\n", "Successfully\r\n"),
              "250 Pager ID Accepted\r\n250 Message OK\r\n250 Message Sent Successfully\r\n");
    EXPECT_EQ(exchange(snpp, "PAGE 5550001\r\nDATA\r\n", "<CRLF>\r\n"),
              "250 Pager ID Accepted\r\n354 Begin Input; End with <CRLF>'.'<CRLF>\r\n");
    // A leading dot is doubled on the wire and a lone dot ends the text, so "..lines" must be
    // recorded as ".lines".
    EXPECT_EQ(exchange(snpp, "two\r\n..lines\r\n.\r\nSEND\r\n", "Successfully\r\n"),
              "250 Message OK\r\n250 Message Sent Successfully\r\n");
    bool closed = false;
    EXPECT_EQ(exchange(snpp, "QUIT\r\n", "never", &closed), "221 OK, Goodbye\r\n");
    EXPECT_TRUE(closed);

    const int tap = sim.connectTo("tap");
    ASSERT_GE(tap, 0);
    EXPECT_EQ(tapLogon(tap), "ID=110 1.8\r\x06\r\x1b[p\r");
    EXPECT_EQ(exchange(tap, tapBlock("777", "HELLO"), "\r"), "\x06\r");
    // Still true from the SNPP session, and readUntil would not reset it.
    closed = false;
    EXPECT_EQ(exchange(tap, "\x04\r", "never", &closed), "\x1b\x04\r");
    EXPECT_TRUE(closed);

    const std::vector<std::string> records = sim.records();
    ASSERT_EQ(records.size(), 3u);
    // Finding the prefix at position 0 is a starts-with test; it leaves out the time, which
    // differs from run to run.
    EXPECT_EQ(records[0].rfind(R"({"pager":"5551234","text":"disk full","type":"alpha","carrier":"snpp","time":)", 0),
              0u)
        << records[0];
    EXPECT_EQ(records[1].rfind(R"({"pager":"5550001","text":"two\n.lines","type":"alpha","carrier":"snpp",)", 0), 0u)
        << records[1];
    EXPECT_EQ(records[2].rfind(R"({"pager":"777","text":"HELLO","type":"alpha","carrier":"tap",)", 0), 0u)
        << records[2];
}

TEST(ListeningSimulator, ScenariosRefuseFailAndCloseMidPage) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* carrier;
        std::string send;   // after the greeting (SNPP) or the logon (TAP)
        const char* reply;  // what comes back before the end
        bool closes;        // the server then ends the connection
    };
    const Case cases[] = {
        {"snpp refused pager",
         {"--refuse", "5550000"},
         "snpp",
         "PAGE 5550000\r\n",
         "550 Error, Invalid Pager ID\r\n",
         false},
        {"tap refused pager", {"--refuse", "5550000"}, "tap", tapBlock("5550000", "x"), "\x1e\r", false},
        {"snpp 554",
         {"--fail", "5550000"},
         "snpp",
         "PAGE 5550000\r\nMESS x\r\nSEND\r\n",
         "250 Pager ID Accepted\r\n250 Message OK\r\n554 Error, failed\r\n",
         false},
        {"snpp closed mid-page",
         {"--close-mid-page"},
         "snpp",
         "PAGE 1\r\nMESS x\r\nSEND\r\n",
         "250 Pager ID Accepted\r\n250 Message OK\r\n",
         true},
        {"tap closed mid-page", {"--close-mid-page"}, "tap", tapBlock("1", "x"), "", true},
    };
    // The scenarios are command-line options, so each case needs a simulator of its own, with just
    // its carrier listening.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {std::string("--") + c.carrier + "-listen", "127.0.0.1:0"});
        ListeningSimulator sim(options);
        const int fd = sim.connectTo(c.carrier);
        ASSERT_GE(fd, 0) << sim.started;
        if (std::string(c.carrier) == "snpp")
            ASSERT_EQ(readUntil(fd, "\r\n"), "220 pagersim SNPP server ready\r\n");
        else
            ASSERT_EQ(tapLogon(fd), "ID=110 1.8\r\x06\r\x1b[p\r");
        bool closed = false;
        // A closing case reads to the end of the connection, which also shows that nothing follows
        // the reply. It could not wait for c.reply: the TAP case expects "", and an empty needle
        // is found before anything is read.
        const std::string reply = c.closes ? exchange(fd, c.send, "never", &closed) : exchange(fd, c.send, c.reply);
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(closed, c.closes);
        // Even the cases that got as far as SEND must leave no page behind.
        EXPECT_TRUE(sim.records().empty());
    }
}

TEST(ListeningSimulator, SilenceEndlessRepliesAndAGreetingOfHelpLines) {
    {
        SCOPED_TRACE("no reply");
        ListeningSimulator sim({"--no-reply", "--snpp-listen", "127.0.0.1:0"});
        const int fd = sim.connectTo("snpp");
        ASSERT_GE(fd, 0) << sim.started;
        EXPECT_EQ(readUntil(fd, "\n", silenceMs), "");
        ASSERT_EQ(write(fd, "PAGE 1\r\n", 8), 8);
        EXPECT_EQ(readUntil(fd, "\n", silenceMs), "");
    }
    for (const char* carrier : {"snpp", "tap"}) {
        SCOPED_TRACE(std::string("endless reply over ") + carrier);
        ListeningSimulator sim({"--endless-reply", std::string("--") + carrier + "-listen", "127.0.0.1:0"});
        const int fd = sim.connectTo(carrier);
        ASSERT_GE(fd, 0) << sim.started;
        const std::string first = std::string(carrier) == "snpp" ? "PAGE 1\r\n" : "\r";
        ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        const std::size_t wanted = 200'000;
        // The size limit ends this read. The last chunk may overshoot it, hence the "at least"
        // below.
        const std::string got = readUntil(fd, "never", failureBoundMs, nullptr, wanted);
        EXPECT_GE(got.size(), wanted);
        const std::string line =
            std::string(carrier) == "snpp" ? "214-this reply does not end\r\n" : "THIS REPLY DOES NOT END\r";
        // Two copies in a row prove the repetition, wherever the greeting ends or the last line is
        // cut off.
        EXPECT_NE(got.find(line + line), std::string::npos);
    }
    {
        SCOPED_TRACE("greeting of 214 lines");
        ListeningSimulator sim({"--greeting-lines", "2", "--snpp-listen", "127.0.0.1:0"});
        const int fd = sim.connectTo("snpp");
        ASSERT_GE(fd, 0) << sim.started;
        EXPECT_EQ(readUntil(fd, "ready\r\n"),
                  "214 pagersim notice 1 of 2\r\n214 pagersim notice 2 of 2\r\n250 pagersim SNPP server ready\r\n");
    }
}

TEST(ListeningSimulator, EndsOnSigtermAndTellsWhenAnAddressCannotBeHad) {
    ListeningSimulator sim({"--tap-listen", "127.0.0.1:0"});
    ASSERT_EQ(sim.ports.size(), 1u) << sim.started;
    // This connection stays open through the SIGTERM below, so the stop is tested with a client
    // attached.
    const int fd = sim.connectTo("tap");
    ASSERT_GE(fd, 0);

    // The same port again cannot be listened on: the second simulator says so and ends.
    ListeningSimulator second({"--tap-listen", "127.0.0.1:" + std::to_string(sim.ports["tap"])});
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(failureBoundMs);
    while (waitpid(second.child, &status, WNOHANG) == 0 && Clock::now() < deadline) usleep(10'000);
    // If the deadline passes, status is still 0, which reads as exit code 0 and fails this check.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_NE(second.started.find("Address already in use"), std::string::npos) << second.started;
    // Already reaped, so the destructor must not signal this number: the system may have given it
    // to another process.
    second.child = -1;

    kill(sim.child, SIGTERM);
    status = 0;
    const auto stopBy = Clock::now() + std::chrono::milliseconds(failureBoundMs);
    pid_t ended = 0;
    while ((ended = waitpid(sim.child, &status, WNOHANG)) == 0 && Clock::now() < stopBy) usleep(10'000);
    // The expected exit status equals the initial value of status, so only the returned pid proves
    // that the process ended.
    ASSERT_EQ(ended, sim.child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    sim.child = -1;
}

}  // namespace
