#include "message/page_text.h"

#include <cstdio>

namespace {

// How far back from the end of a page's room a blank still counts as near.
constexpr size_t nearBlank = 30;

std::string marker(size_t page, size_t total)
{
    return " (" + std::to_string(page) + "/" + std::to_string(total) + ")";
}

bool isBreak(char c) { return c == ' ' || c == '\n'; }

// The text cut into pieces of at most room characters; the blank or line
// break a cut is made at is dropped.
std::vector<std::string> cutPieces(const std::string& text, size_t room)
{
    std::vector<std::string> pieces;
    size_t at = 0;
    while (text.size() - at > room) {
        size_t cut = room;
        for (size_t i = room; i > 0 && room - i <= nearBlank; --i) {
            if (isBreak(text[at + i])) {
                cut = i;
                break;
            }
        }
        pieces.push_back(text.substr(at, cut));
        at += cut + (isBreak(text[at + cut]) ? 1 : 0);
    }
    pieces.push_back(text.substr(at));
    return pieces;
}

}  // namespace

std::string memoTextFrom(const std::string& raw)
{
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            text += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        } else {
            text += raw[i];
        }
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

long firstUnsendableCharacter(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != '\n' && (c < 0x20 || c > 0x7E)) return static_cast<long>(i);
    }
    return -1;
}

std::string describeByteAt(const std::string& text, size_t index)
{
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(text[index]));
    return "byte " + std::string(hex) + "h at " + std::to_string(index + 1);
}

std::vector<std::string> splitIntoPages(const std::string& text, size_t limit)
{
    if (text.size() <= limit) return {text};
    // The markers' length depends on the number of pages: cut again until the
    // count of pages fits the room its markers left.
    size_t total = 2;
    std::vector<std::string> pieces;
    for (;;) {
        pieces = cutPieces(text, limit - marker(total, total).size());
        if (std::to_string(pieces.size()).size() <= std::to_string(total).size()) break;
        total = pieces.size();
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        while (!pieces[i].empty() && isBreak(pieces[i].back())) pieces[i].pop_back();
        pieces[i] += marker(i + 1, pieces.size());
    }
    return pieces;
}
