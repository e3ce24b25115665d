#include "text.hpp"

#include <time.h>

#include <array>
#include <cstdio>
#include <ctime>

namespace pagersim {

const char* pageTypeName(PageType type) {
    switch (type) {
        case PageType::Alpha: return "alpha";
        case PageType::Numeric: return "numeric";
        case PageType::Tone: return "tone";
    }
    return "alpha";
}

const char* carrierName(Carrier carrier) {
    switch (carrier) {
        case Carrier::Modem: return "modem";
        case Carrier::Tap: return "tap";
        case Carrier::Snpp: return "snpp";
    }
    return "modem";
}

std::string digitsOnly(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

std::string describeBytes(std::string_view bytes) {
    static const std::array<const char*, 32> names = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
        "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};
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

std::string isoTimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm utc{};
    gmtime_r(&ts.tv_sec, &utc);
    char buf[40];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(buf + n, sizeof buf - n, ".%03ldZ", ts.tv_nsec / 1'000'000);
    return buf;
}

std::string pageRecordJson(const Page& page, std::string_view isoTime) {
    return "{\"pager\":" + jsonString(page.pager) + ",\"text\":" + jsonString(page.text) + ",\"type\":\"" +
           pageTypeName(page.type) + "\",\"carrier\":\"" + carrierName(page.carrier) +
           "\",\"time\":" + jsonString(isoTime) + "}";
}

}  // namespace pagersim
