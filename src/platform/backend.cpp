#include "platform/backend.h"

#include <cstdio>
#include <cstdlib>

namespace {
Backend* current = nullptr;
}

void setBackend(Backend* backend) { current = backend; }

Backend& backend()
{
    if (!current) {
        std::fputs("quillbeam: no platform backend\n", stderr);
        std::abort();
    }
    return *current;
}

void reportStatusText(const char* text)
{
    if (current) current->statusShown(text);
}
