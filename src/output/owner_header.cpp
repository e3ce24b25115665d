#include "output/owner_header.h"

#include <string>

#include "platform/files.h"
#include "screen/screen.h"

namespace {

// The header reads NAME.IDX in pieces of at most 78 characters, as a 79-byte
// line buffer does: a longer line is shown as more than one line.
constexpr size_t pieceLength = 78;

// The header has room for the five owner lines and one more: a longer file
// must not push the memo's fields off the screen.
constexpr int maxHeaderLines = 6;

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

}  // namespace

int printOwnerHeader(int row)
{
    const auto text = readWholeFile("NAME.IDX");
    if (!text) {
        status("Can not open name file");
        return 0;
    }
    int count = 0;
    for (const std::string& piece : headerPieces(*text)) {
        if (count == maxHeaderLines) break;
        if (piece.size() <= 1) continue;
        const int indent = (80 - static_cast<int>(piece.size())) / 2;
        putText(piece.c_str(), row++, indent, screenAttribute());
        ++count;
    }
    return count;
}
