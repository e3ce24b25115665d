// The trace of the line: bytes with control characters by name, bursts by
// direction and quiet time, and the device wrapper that records only what the
// line carried.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "harness.h"
#include "platform/line_trace.h"

namespace {

std::string bytesAsText(const std::string& bytes)
{
    return traceBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

// What was written to a temporary file.
std::string contents(FILE* file)
{
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

void record(LineTrace& trace, int64_t ms, LineDirection direction, const std::string& bytes)
{
    trace.record(ms, direction, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
}

// A line whose transmitter takes at most two bytes at a time and whose
// receiver holds the bytes given to it.
class NarrowLine : public SerialDevice {
public:
    int open(const std::string&) override { return 1; }
    bool isOpen() const override { return true; }
    int configure(const LineSettings&) override { return 1; }
    int write(const uint8_t*, int count) override { return count < 2 ? count : 2; }
    int read(uint8_t* bytes, int capacity) override
    {
        if (gone) return -1;
        const int n = std::min<int>(capacity, static_cast<int>(incoming.size()));
        std::copy_n(incoming.begin(), n, bytes);
        incoming.erase(0, static_cast<size_t>(n));
        return n;
    }
    bool transmitterEmpty() override { return true; }
    ModemLines modemLines() override { return {true, true, false}; }
    void setDtr(bool) override {}
    void close() override {}
    int fd() const override { return -1; }
    const std::string& error() const override { return incoming; }

    std::string incoming;
    bool gone = false;
};

}  // namespace

TEST(LineTraceTest, ControlCharactersAreNamed)
{
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"AT DT 5551234\r", "AT DT 5551234<CR>"},
        {"\r\nOK\r\n", "<CR><LF>OK<CR><LF>"},
        {"\x1B\x04\r", "<ESC><EOT><CR>"},
        {"\x02"
         "5550001\rHi\r\x03"
         "2:>\r",
         "<STX>5550001<CR>Hi<CR><ETX>2:><CR>"},
        {"\x06\r\x15\r\x1E\r\x07", "<ACK><CR><NAK><CR><RS><CR><BEL>"},
        {std::string("\0\x7F", 2), "<NUL><DEL>"},
        {"\x80\xFF\x0C", "<80h><FFh><FF>"},
        {"ID=", "ID="},
    };
    for (const auto& c : cases) EXPECT_EQ(bytesAsText(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST(LineTraceTest, OneLinePerBurstWithItsTimeAndDirection)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    LineTrace trace(file);
    record(trace, 0, LineDirection::written, "ATZ\r");
    record(trace, 4, LineDirection::read, "\r\nO");
    record(trace, 6, LineDirection::read, "K\r\n");                          // the same burst
    record(trace, 6 + LineTrace::burstGapMs + 1, LineDirection::read, "0");  // after a quiet spell: a new one
    record(trace, 2000, LineDirection::written, "");                         // nothing carried, nothing traced
    record(trace, 12345, LineDirection::written, "\r");
    EXPECT_EQ(contents(file), "       0 > ATZ<CR>\n"
                              "       4 < <CR><LF>OK<CR><LF>\n"
                              "     107 < 0\n");
    trace.flush();
    EXPECT_EQ(contents(file), "       0 > ATZ<CR>\n"
                              "       4 < <CR><LF>OK<CR><LF>\n"
                              "     107 < 0\n"
                              "   12345 > <CR>\n");
    std::fclose(file);
}

class TracedDeviceTest : public HeadlessTest {};

TEST_F(TracedDeviceTest, OnlyWhatTheLineCarriedIsTraced)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    LineTrace trace(file);
    NarrowLine line;
    TracedSerialDevice traced(line, trace);
    machine.nowMs = 500;
    ASSERT_EQ(traced.open("COM1"), 1);
    const uint8_t command[] = {'A', 'T', 'Z', '\r'};
    EXPECT_EQ(traced.write(command, 4), 2);  // the transmitter took "AT" only
    machine.nowMs = 750;
    line.incoming = "OK\r";
    uint8_t buffer[16];
    EXPECT_EQ(traced.read(buffer, 2), 2);
    EXPECT_EQ(traced.read(buffer, 16), 1);
    EXPECT_EQ(traced.read(buffer, 16), 0);
    line.gone = true;
    EXPECT_EQ(traced.read(buffer, 16), -1);
    traced.close();
    EXPECT_EQ(contents(file), "       0 > AT\n"
                              "     250 < OK<CR>\n");
    std::fclose(file);
}

// The trace file is the owner's own regular file: what else stands at its
// name is refused at once, with the reason, and never written through.
TEST_F(TracedDeviceTest, ATraceFileThatIsNotARegularFileOfItsOwnIsRefused)
{
    const struct {
        const char* what;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        {"a FIFO nobody reads", [] { ASSERT_EQ(::mkfifo("trace.txt", 0600), 0); }, "trace.txt: not a regular file"},
        {"a link to another's file", [] { std::filesystem::create_symlink("victim", "trace.txt"); },
         "trace.txt: a symbolic link, which the trace does not follow"},
        {"a directory", [] { std::filesystem::create_directory("trace.txt"); }, "trace.txt: Is a directory"},
    };
    writeFile("victim", "precious");
    SerialDevice* const before = &serialDevice();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("trace.txt");
        c.make();
        std::string why;
        EXPECT_FALSE(startLineTrace("trace.txt", why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(&serialDevice(), before);  // the line is not traced
    }
    EXPECT_EQ(readFile("victim"), "precious");
}

// A trace that cannot be written stops at the first failure and keeps its
// cause, for the word at the end of the run.
TEST(LineTraceTest, AFailedWriteIsKept)
{
    FILE* file = std::fopen("/dev/full", "w");
    ASSERT_NE(file, nullptr);
    LineTrace trace(file);
    record(trace, 0, LineDirection::written, "ATZ\r");
    EXPECT_EQ(trace.writeError(), 0);  // gathered, not written yet
    trace.flush();
    EXPECT_EQ(trace.writeError(), ENOSPC);
    std::fclose(file);
}
