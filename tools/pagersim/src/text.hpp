// Byte and text helpers shared by the simulator core and its front end.
#pragma once

#include <string>
#include <string_view>

namespace pagersim {

enum class PageType { Alpha, Numeric, Tone };

struct Page {
    PageType type = PageType::Alpha;
    std::string pager;
    std::string text;
};

const char* pageTypeName(PageType type);

// Only the decimal digits of `s`, in order: dial strings and the host number
// are compared this way so that dashes, blanks and pauses do not matter.
std::string digitsOnly(std::string_view s);

// Readable form of raw line bytes for the trace: control characters become
// <STX>, <CR> and so on, other unprintable bytes <xNN>.
std::string describeBytes(std::string_view bytes);

// JSON string literal (with the quotes). Bytes 80h-FFh are taken as Latin-1
// code points so that the output is always valid JSON, whatever the line sent.
std::string jsonString(std::string_view s);

// One line of the --record file (without the newline).
std::string pageRecordJson(const Page& page, std::string_view isoTime);

}  // namespace pagersim
