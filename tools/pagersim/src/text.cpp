#include "text.hpp"

#include <array>
#include <cstdio>

namespace pagersim {

const char* pageTypeName(PageType type) {
    switch (type) {
        case PageType::Alpha: return "alpha";
        case PageType::Numeric: return "numeric";
        case PageType::Tone: return "tone";
    }
    return "alpha";
}

std::string digitsOnly(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

std::string describeBytes(std::string_view bytes) {
    static const std::array<const char*, 32> names = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
        "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
        "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
    std::string out;
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20) {
            out += '<';
            out += names[c];
            out += '>';
        } else if (c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<x%02X>", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string pageRecordJson(const Page& page, std::string_view isoTime) {
    return "{\"pager\":" + jsonString(page.pager) + ",\"text\":" + jsonString(page.text) +
           ",\"type\":\"" + pageTypeName(page.type) + "\",\"time\":" + jsonString(isoTime) + "}";
}

}  // namespace pagersim
