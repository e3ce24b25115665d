// How the program opens its files: never waiting on what stands at a name (a
// FIFO nobody reads or writes would hold it for ever), and keeping open only
// a regular file, or for a printer port a device as well.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "harness.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* name = "MESSAGE";

void makeSocket(const char* path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

// The errno of an opening that failed, 0 for one that succeeded.
int errorOf(bool succeeded) { return succeeded ? 0 : errno; }

int openAsPort()
{
    const int fd = openWithoutWaiting(name, O_WRONLY | O_APPEND, FileKind::regularOrDevice);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

}  // namespace

class FileOpening : public HeadlessTest {};

// What may stand at a file's name, and what reading it, appending to it and
// opening it as a printer port make of it. None of them waits.
TEST_F(FileOpening, NoOpeningWaitsAndOnlyAFileOfTheRightKindIsOpened)
{
    const struct {
        const char* what;
        std::function<void()> make;
        int readError, appendError, portError;
    } cases[] = {
        {"a regular file", [this] { writeFile(name, "old"); }, 0, 0, 0},  // appended to: "oldnew"
        {"a FIFO nobody writes or reads", [] { ASSERT_EQ(::mkfifo(name, 0600), 0); }, ENXIO, ENXIO, ENXIO},
        {"a directory", [] { fs::create_directory(name); }, EISDIR, EISDIR, EISDIR},
        {"a link to a device", [] { fs::create_symlink("/dev/null", name); }, ENXIO, ENXIO, 0},
        {"a socket", [] { makeSocket(name); }, ENXIO, ENXIO, ENXIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(name);
        c.make();
        EXPECT_EQ(errorOf(readWholeFile(name).has_value()), c.readError);
        EXPECT_EQ(errorOf(appendToFile(name, "new")), c.appendError);
        EXPECT_EQ(openAsPort(), c.portError);
        DosFile file(name, "rb");
        EXPECT_EQ(file.isOpen(), c.readError == 0);
        EXPECT_EQ(openFileCount(), c.readError == 0 ? 1 : 0);
        if (c.appendError == 0) {
            EXPECT_EQ(readWholeFile(name).value_or("?"), "oldnew");
        }
    }
}

// A FIFO that another program reads is refused all the same: it gets nothing.
TEST_F(FileOpening, AFifoThatIsReadGetsNoBytes)
{
    ASSERT_EQ(::mkfifo(name, 0600), 0);
    const int reader = ::open(name, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_FALSE(appendToFile(name, "a saved message\x7F"));
    EXPECT_EQ(errno, ENXIO);
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), 0);  // the end: the program opened it, wrote nothing and closed it
    ::close(reader);
}

// Links::refuse: a link at the name is not followed, its target is not
// touched; a link is followed where that is asked.
TEST_F(FileOpening, AnAppendThatRefusesLinksLeavesTheTargetAlone)
{
    writeFile("target", "kept");
    fs::create_symlink("target", name);
    EXPECT_FALSE(appendToFile(name, "new", Links::refuse));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(readFile("target"), "kept");
    EXPECT_TRUE(appendToFile(name, "+new"));
    EXPECT_EQ(readFile("target"), "kept+new");
}
