// Sends pages of one message on one call through pagersim and prints the time
// a page took against the time its bytes take on the wire at the line speed.
// Usage: paging_bench PAGERSIM BAUD [PAGES] [LENGTH]   (run by paging_throughput.sh)
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comm/modem.h"
#include "comm/serial_port.h"
#include "common/settings_record.h"
#include "directory/directory.h"
#include "directory/recipients.h"
#include "paging/progress.h"
#include "paging/send_message.h"
#include "platform/serial_device.h"
#include "platform/video.h"
#include "real_time_backend.h"

namespace {

// The serial device as a UART at the line speed would be: every write takes
// the time its characters need on the wire (ten bits each). pagersim paces
// what it sends; a pseudo-terminal would carry the program's bytes at once.
class PacedDevice : public SerialDevice {
public:
    PacedDevice(SerialDevice& line, int baud) : line(line), baud(baud) {}
    int open(const std::string& path) override { return line.open(path); }
    bool isOpen() const override { return line.isOpen(); }
    int configure(const LineSettings& settings) override { return line.configure(settings); }
    // The bytes reach the far end once they have crossed the line.
    int write(const uint8_t* bytes, int count) override
    {
        if (count > 0) ::usleep(static_cast<useconds_t>(count * 10'000'000LL / baud));
        return line.write(bytes, count);
    }
    int read(uint8_t* bytes, int capacity) override { return line.read(bytes, capacity); }
    bool transmitterEmpty() override { return line.transmitterEmpty(); }
    ModemLines modemLines() override { return line.modemLines(); }
    void setDtr(bool on) override { line.setDtr(on); }
    void close() override { line.close(); }
    int fd() const override { return line.fd(); }
    const std::string& error() const override { return line.error(); }

private:
    SerialDevice& line;
    int baud;
};

pid_t startSimulator(const char* pagersim)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stderr);
        ::execl(pagersim, "pagersim", "--link", "./COM1", "--pace", "--record", "pages.jsonl",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    struct stat st;
    for (int i = 0; i < 250 && ::lstat("COM1", &st) != 0; ++i) ::usleep(20000);
    return pid;
}

void addRecipients(int pages)
{
    for (int i = 0; i < pages; ++i) {
        DirectoryEntry* entry = newDirectoryEntry();
        copyField(entry->firstName, ("User" + std::to_string(i)).c_str());
        copyField(entry->pagerNumber, std::to_string(5550100 + i).c_str());
        entry->pagerType = pagerAlpha;
        entry->selected = 1;
        appendDirectoryEntry(entry);
    }
}

// Seconds of the day of each recorded page ("time":"...T12:34:56.789Z").
std::vector<double> recordedTimes()
{
    std::vector<double> times;
    std::ifstream in("pages.jsonl");
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("\"time\":\"");
        const size_t t = at == std::string::npos ? at : line.find('T', at + 8);
        if (t == std::string::npos) continue;
        times.push_back(std::stod(line.substr(t + 1, 2)) * 3600 + std::stod(line.substr(t + 4, 2)) * 60 +
                        std::stod(line.substr(t + 7, 6)));
    }
    return times;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PAGERSIM BAUD [PAGES] [LENGTH]\n", argv[0]);
        return 2;
    }
    const std::string pagersim = std::filesystem::absolute(argv[1]);
    const int baud = std::atoi(argv[2]);
    const int pages = argc > 3 ? std::atoi(argv[3]) : 20;
    const int length = argc > 4 ? std::atoi(argv[4]) : 100;

    char pattern[] = "/tmp/quillbeam-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    std::filesystem::current_path(pattern);
    const pid_t simulator = startSimulator(pagersim.c_str());

    RealTimeBackend realTime;
    setBackend(&realTime);
    PacedDevice paced(serialDevice(), baud);
    setSerialDevice(&paced);
    settings.baudRate = static_cast<int16_t>(baud);
    copyField(settings.hostPhone, "5551234");
    serialApplySettings();
    modemBuildInitString();
    addRecipients(pages);
    const std::string text(static_cast<size_t>(length), 'M');

    const int64_t start = realTime.monotonicMs();
    StatusLineProgress statusLine;
    sendMessage(selectedRecipients(), text.c_str(), "", statusLine);
    const double total = (realTime.monotonicMs() - start) / 1000.0;
    serialRemove();
    setSerialDevice(nullptr);
    ::kill(simulator, SIGTERM);
    ::waitpid(simulator, nullptr, 0);

    const std::vector<double> times = recordedTimes();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(pattern);
    if (static_cast<int>(times.size()) != pages || pages < 2) {
        std::printf("%5d baud: %zu of %d pages recorded; the status line says: %s\n", baud, times.size(), pages,
                    videoRowText(24).c_str());
        return 1;
    }
    // A block: STX, 7-digit pager, CR, text, CR, ETX, 3 checksum characters, CR;
    // the reply ACK CR. Ten bits a character.
    const int blockBytes = 1 + 7 + 1 + length + 1 + 1 + 3 + 1;
    const double wire = (blockBytes + 2) * 10.0 / baud;
    const double perPage = (times.back() - times.front()) / (pages - 1);
    std::printf("%5d baud: %d pages of %d characters on one call in %.1f s (with dial and logon)\n", baud, pages,
                length, total);
    std::printf("            %.3f s a page; its bytes take %.3f s on the wire (%d block + 2 reply bytes): %.2f x\n",
                perPage, wire, blockBytes, perPage / wire);
    return 0;
}
