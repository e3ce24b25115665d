#include "app/send_input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "message/page_text.h"

namespace {

constexpr size_t readChunk = 4096;

// The message's pages, or none with the reason.
std::vector<std::string> pagesOf(const std::string& raw, const CommandLine& line, std::string& error)
{
    if (raw.size() > messageByteLimit) {
        error = "the message has more than " + std::to_string(messageByteLimit) + " bytes, the most a run takes";
        return {};
    }
    const std::string text = memoTextFrom(raw);
    if (text.empty() && !line.textGiven) {
        // Most likely a script whose input went astray; -m "" sends an empty page on purpose.
        error = "no message on standard input (-m \"\" sends an empty page)";
        return {};
    }
    if (const long bad = firstUnsendableCharacter(text); bad >= 0) {
        error = "the message holds a character a page cannot carry (" + describeByteAt(text, static_cast<size_t>(bad)) +
                ")";
        return {};
    }
    if (text.size() > memoTextLimit && !line.split) {
        error = "the message has " + std::to_string(text.size()) +
                " characters and a page holds 239 (--split sends it as several pages)";
        return {};
    }
    std::vector<std::string> pages = splitIntoPages(text);
    if (pages.size() > pagesPerRunLimit) {
        error = "the message makes " + std::to_string(pages.size()) + " pages and a run sends at most " +
                std::to_string(pagesPerRunLimit);
        return {};
    }
    return pages;
}

}  // namespace

bool readMessageInput(int fd, std::string& raw, std::string& error)
{
    raw.clear();
    char chunk[readChunk];
    while (raw.size() <= messageByteLimit) {
        const ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, messageByteLimit + 1 - raw.size()));
        if (got == 0) return true;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::string("standard input: ") + std::strerror(errno);
            return false;
        }
        raw.append(chunk, static_cast<size_t>(got));
    }
    return true;
}

std::vector<std::string> messagePages(const CommandLine& line, std::string& error)
{
    std::string raw = line.text;
    if (!line.textGiven && !readMessageInput(STDIN_FILENO, raw, error)) return {};
    return pagesOf(raw, line, error);
}
