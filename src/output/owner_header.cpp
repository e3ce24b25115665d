#include "output/owner_header.h"

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/files.h"
#include "screen/screen.h"

namespace {

// The header reads NAME.IDX in pieces of at most 78 characters, as a 79-byte
// line buffer does: a longer line is shown as more than one line.
constexpr size_t pieceLength = 78;

// The main screen has room for the five owner lines and one more: a longer
// file must not push the memo's fields off it. A printout has every line.
constexpr size_t maxScreenLines = 6;
constexpr size_t everyLine = static_cast<size_t>(-1);

std::vector<std::string> headerPieces(const std::string& text)
{
    std::vector<std::string> pieces;
    for (const std::string& line : splitLines(text)) {
        std::string rest = line + "\n";
        while (!rest.empty()) {
            pieces.push_back(rest.substr(0, pieceLength));
            rest.erase(0, pieceLength);
        }
    }
    if (!text.empty() && text.back() != '\n' && !pieces.empty()) pieces.back().pop_back();  // no line end at the end
    return pieces;
}

// The pieces worth writing (longer than a bare line end), at most `most`
// of them, or nothing with "Can not open name file" on the status line.
std::optional<std::vector<std::string>> ownerLines(size_t most)
{
    const auto text = readWholeFile(ownerFileName);
    if (!text) {
        status("Can not open name file");
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (std::string& piece : headerPieces(*text)) {
        if (lines.size() == most) break;
        if (piece.size() > 1) lines.push_back(std::move(piece));
    }
    return lines;
}

// Centred on 80 columns, the line end counted in the length.
int indentOf(const std::string& piece) { return (80 - static_cast<int>(piece.size())) / 2; }

}  // namespace

int printOwnerHeader(int row)
{
    const auto lines = ownerLines(maxScreenLines);
    if (!lines) return 0;
    for (const std::string& line : *lines) putText(line.c_str(), row++, indentOf(line), screenAttribute());
    return static_cast<int>(lines->size());
}

void printOwnerHeader(std::string& printout)
{
    const auto lines = ownerLines(everyLine);
    if (!lines) return;
    printout += "\n";
    for (const std::string& line : *lines) printout += std::string(static_cast<size_t>(indentOf(line)), ' ') + line;
}
