// A line trace kept in memory and made the active one for a test's time:
// what a carrier writes to the trace, read back as text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/line_trace.h"

class MemoryTrace {
public:
    MemoryTrace() : file(open_memstream(&bytes, &size)), trace(file)
    {
        if (file) setActiveLineTrace(&trace);
    }
    ~MemoryTrace() { finish(); }
    MemoryTrace(const MemoryTrace&) = delete;
    MemoryTrace& operator=(const MemoryTrace&) = delete;

    bool opened() const { return file != nullptr; }

    // Writes the burst in hand, puts the trace away and gives what it holds.
    std::string finish()
    {
        if (!file) return text;
        trace.flush();
        setActiveLineTrace(nullptr);
        std::fclose(file);
        file = nullptr;
        text.assign(bytes, size);
        std::free(bytes);
        bytes = nullptr;
        return text;
    }

private:
    char* bytes = nullptr;
    size_t size = 0;
    FILE* file;
    LineTrace trace;
    std::string text;
};
