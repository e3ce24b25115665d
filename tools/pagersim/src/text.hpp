// Byte and text helpers shared by the simulator core and its front end.
#pragma once

#include <string>
#include <string_view>

namespace pagersim {

enum class PageType { Alpha, Numeric, Tone };

// The way a page reached the simulator: through the modem, or over TCP.
enum class Carrier { Modem, Tap, Snpp };

struct Page {
    PageType type = PageType::Alpha;
    std::string pager;
    std::string text;
    Carrier carrier = Carrier::Modem;
};

const char* pageTypeName(PageType type);
const char* carrierName(Carrier carrier);

// Only the decimal digits of `s`, in order: dial strings and the host number
// are compared this way so that dashes, blanks and pauses do not matter.
std::string digitsOnly(std::string_view s);

// Readable form of raw line bytes for the trace: control characters become
// <STX>, <CR> and so on, other unprintable bytes <xNN>.
std::string describeBytes(std::string_view bytes);

// JSON string literal (with the quotes). Bytes 80h-FFh are taken as Latin-1
// code points so that the output is always valid JSON, whatever the line sent.
std::string jsonString(std::string_view s);

// The wall-clock time in UTC with milliseconds, "2024-01-02T03:04:05.678Z".
std::string isoTimeNow();

// One line of the --record file (without the newline).
std::string pageRecordJson(const Page& page, std::string_view isoTime);

}  // namespace pagersim
