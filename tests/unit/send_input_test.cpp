// The message of quillbeam send: standard input read no further than its
// bound, and a message refused beyond the most bytes or pages a run takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <ostream>

#include "app/send_input.h"

namespace {

// A descriptor holding the bytes, read from their start.
int descriptorOf(const std::string& bytes)
{
    std::FILE* file = std::tmpfile();
    if (!file) return -1;
    // The duplicate keeps the temporary file open after fclose, which closes only the stream's own
    // descriptor.
    const int fd = ::dup(::fileno(file));
    std::fclose(file);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
    ::lseek(fd, 0, SEEK_SET);
    // The write left the offset at the end of the file, where a read would find nothing, so it has
    // been moved back to 0.
    return fd;
}

struct InputCase {
    const char* name;
    // Called inside the test, so that a descriptor is opened only by the case that reads it.
    std::function<int()> open;
    size_t bytesRead;
};

// GoogleTest finds this by the argument's type and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class MessageInput : public ::testing::TestWithParam<InputCase> {};

}  // namespace

TEST_P(MessageInput, IsReadToItsEndOrOnePastTheMostBytes)
{
    const int fd = GetParam().open();
    ASSERT_GE(fd, 0);
    std::string raw, error;
    // An input that is too long still counts as read. It stops at messageByteLimit + 1, and that
    // one extra byte is enough to tell it from a message of just the limit; with /dev/zero, which
    // never ends, an unbounded read would not return.
    EXPECT_TRUE(readMessageInput(fd, raw, error)) << error;
    EXPECT_EQ(raw.size(), GetParam().bytesRead);
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    SendInput, MessageInput,
    ::testing::Values(
        InputCase{"EmptyInput", [] { return descriptorOf(""); }, 0},
        InputCase{"ALine", [] { return descriptorOf("Boiler 2 down\n"); }, 14},
        InputCase{"TheMostBytes", [] { return descriptorOf(std::string(messageByteLimit, 'x')); }, messageByteLimit},
        InputCase{"TenMegabytes", [] { return descriptorOf(std::string(10'000'000, 'x')); }, messageByteLimit + 1},
        InputCase{"AnEndlessInput", [] { return ::open("/dev/zero", O_RDONLY); }, messageByteLimit + 1}));

TEST(SendInputTest, AnInputThatCannotBeReadSaysWhy)
{
    // A directory can be opened for reading, but a read on it fails, which gives an error without
    // a broken device.
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::string raw, error;
    EXPECT_FALSE(readMessageInput(fd, raw, error));
    EXPECT_EQ(error, "standard input: Is a directory");
    ::close(fd);
}

namespace {

struct MessageCase {
    const char* name;
    std::string text;
    bool split;
    size_t pages;      // 0: refused
    const char* said;  // the reason, when refused
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class MessageBounds : public ::testing::TestWithParam<MessageCase> {};

}  // namespace

// The two bounds are separate. Line ends at the end of a text add nothing to its page but count as
// bytes, so 231 characters and 65305 line ends pass, and one line end more is refused.
TEST_P(MessageBounds, AreTheMostBytesAndPagesOfARun)
{
    CommandLine line;
    line.textGiven = true;
    line.text = GetParam().text;
    line.split = GetParam().split;
    std::string error;
    // An empty list is the refusal, with the reason in error. At 231 characters a page, 99 * 231 =
    // 22869 fit 99 pages. One more needs a hundredth, and at 229 a page 22870 still make 100, so
    // the run is refused.
    const std::vector<std::string> pages = messagePages(line, error);
    EXPECT_EQ(pages.size(), GetParam().pages) << error;
    if (GetParam().pages == 0) {
        EXPECT_NE(error.find(GetParam().said), std::string::npos) << error;
    }
}

// Pages of 'x' with no blank are 231 characters and " (nn/nn)"; from 100
// pages on, 229 and " (nnn/nnn)".
INSTANTIATE_TEST_SUITE_P(
    SendInput, MessageBounds,
    ::testing::Values(MessageCase{"AFullPage", std::string(239, 'x'), false, 1, ""},
                      MessageCase{"LongerThanAPageWithoutSplit", std::string(240, 'x'), false, 0, "a page holds 239"},
                      MessageCase{"NinetyNinePages", std::string(99 * 231, 'x'), true, 99, ""},
                      MessageCase{"OneHundredPages", std::string(99 * 231 + 1, 'x'), true, 0,
                                  "makes 100 pages and a run sends at most 99"},
                      MessageCase{"TheMostBytesLineEndsIncluded",
                                  std::string(231, 'x') + std::string(messageByteLimit - 231, '\n'), false, 1, ""},
                      MessageCase{"OneBytePastTheMost",
                                  std::string(231, 'x') + std::string(messageByteLimit - 230, '\n'), false, 0,
                                  "more than 65536 bytes"},
                      MessageCase{"TenMegabytesSplit", std::string(10'000'000, 'x'), true, 0, "more than 65536 bytes"},
                      MessageCase{"ACharacterAPageCannotCarry", "tab\there", false, 0, "byte 09h at 4"}));
