#include "platform/line_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr const char* controlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",
                                          "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
                                          "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// The trace of the serial line, when one was asked for.
struct LineTraceState {
    std::unique_ptr<LineTrace> trace;            // to the file
    std::unique_ptr<TracedSerialDevice> device;  // the serial device that writes it
    std::string path;
    LineTrace* replacement = nullptr;  // a caller's trace in the place of the file's
};

LineTraceState traceState;

// The last burst, and the word that the trace is short when a write failed:
// by now the terminal is the shell's again.
void flushAtExit()
{
    if (!traceState.trace) return;
    traceState.trace->flush();
    if (const int error = traceState.trace->writeError())
        std::fprintf(stderr, "quillbeam: %s: %s: the trace is incomplete\n", traceState.path.c_str(),
                     std::strerror(error));
}

// Why the trace file was not opened, in the words of a file that must be a
// regular one of its own.
std::string openFailureText(int error)
{
    switch (error) {
    case ELOOP: return "a symbolic link, which the trace does not follow";
    case ENXIO: return "not a regular file";
    default: return std::strerror(error);
    }
}

}  // namespace

std::string traceBytes(const uint8_t* bytes, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b < 0x20) {
            text += '<';
            text += controlNames[b];
            text += '>';
        } else if (b == 0x7F) {
            text += "<DEL>";
        } else if (b > 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02Xh>", b);
            text += hex;
        } else {
            text += static_cast<char>(b);
        }
    }
    return text;
}

void LineTrace::record(int64_t ms, LineDirection direction, const uint8_t* bytes, int count)
{
    if (count <= 0) return;
    if (!burst.empty() && (direction != burstDirection || ms - lastMs > burstGapMs)) flush();
    if (burst.empty()) {
        burstDirection = direction;
        burstStartMs = ms;
    }
    burst += traceBytes(bytes, count);
    lastMs = ms;
}

void LineTrace::flush()
{
    if (burst.empty()) return;
    // After a failed write the trace would have a hole: it stops there.
    if (error == 0 && (std::fprintf(out, "%8" PRId64 " %c %s\n", burstStartMs, static_cast<char>(burstDirection),
                                    burst.c_str()) < 0 ||
                       std::fflush(out) != 0))
        error = errno;
    burst.clear();
}

int TracedSerialDevice::open(const std::string& path)
{
    if (startMs < 0) startMs = monotonicMs();
    return line.open(path);
}

int TracedSerialDevice::write(const uint8_t* bytes, int count)
{
    const int taken = line.write(bytes, count);
    trace.record(monotonicMs() - startMs, LineDirection::written, bytes, taken);
    return taken;
}

int TracedSerialDevice::read(uint8_t* bytes, int capacity)
{
    const int n = line.read(bytes, capacity);
    trace.record(monotonicMs() - startMs, LineDirection::read, bytes, n);
    return n;
}

void TracedSerialDevice::close()
{
    trace.flush();
    line.close();
}

LineTrace* activeLineTrace() { return traceState.replacement ? traceState.replacement : traceState.trace.get(); }

void setActiveLineTrace(LineTrace* trace) { traceState.replacement = trace; }

bool startLineTrace(const std::string& path, std::string& why)
{
    // The trace holds pager numbers and messages: for the owner's eyes only.
    // A link is not followed, so that the trace cannot be made to overwrite
    // the file of someone who runs the program.
    const int fd =
        openWithoutWaiting(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, FileKind::regular, Links::refuse, 0600);
    FILE* const traceFile = fd < 0 ? nullptr : ::fdopen(fd, "a");
    if (!traceFile) {
        why = path + ": " + openFailureText(errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    traceState.path = path;
    traceState.trace = std::make_unique<LineTrace>(traceFile);
    traceState.device = std::make_unique<TracedSerialDevice>(serialDevice(), *traceState.trace);
    setSerialDevice(traceState.device.get());
    std::atexit(flushAtExit);
    return true;
}
