/*
 * Puts dashes into a number by its length, or takes them out; neither checks that the characters
 * are digits.
 */
#include "directory/phone_number.h"

#include <cstring>

void formatPhoneNumber(char* destination, const char* number)
{
    if (std::strchr(number, '-')) {
        std::strncpy(destination, number, 14);
        destination[14] = '\0';
        return;
    }
    static const struct {
        size_t length;
        const char* groups;  // group sizes
    } layouts[] = {{7, "34"}, {8, "134"}, {11, "1334"}};
    const size_t length = std::strlen(number);
    char* out = destination;
    for (const auto& layout : layouts) {
        if (layout.length != length) continue;
        const char* in = number;
        // Each layout character is a group size: "5551234" with "34" gives "555-1234". Eleven
        // characters with "1334" give 14, which with the terminator fill the 15 bytes.
        for (const char* g = layout.groups; *g; ++g) {
            if (g != layout.groups) *out++ = '-';
            for (int i = 0; i < *g - '0'; ++i) *out++ = *in++;
        }
        break;
    }
    *out = '\0';
}

std::string withoutDashes(const char* number)
{
    std::string rest;
    for (; *number; ++number)
        if (*number != '-') rest += *number;
    return rest;
}
