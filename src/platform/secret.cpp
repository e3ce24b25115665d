#include "platform/secret.h"

#include <cstring>

std::string maskSecret(std::string text, const Secret& secret)
{
    const std::string& value = secret.reveal();
    if (value.empty()) return text;
    const size_t maskLength = std::strlen(Secret::mask);
    for (size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + maskLength))
        text.replace(at, value.size(), Secret::mask);
    return text;
}
