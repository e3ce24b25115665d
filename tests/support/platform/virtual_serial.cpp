/*
 * Answers a program's serial writes from a script in virtual time. The machine reaches it through
 * two hooks, one for the next due time and one for readiness. A write is recorded, echoed if asked
 * and matched against the rules; replies wait in time order until due, then move to the buffer
 * that reads empty. The destructor takes the hooks back, since they point into this object.
 */
#include "platform/virtual_serial.h"

#include <algorithm>
#include <cerrno>

VirtualSerialDevice::VirtualSerialDevice(HeadlessBackend& m) : machine(m)
{
    // Bytes that are due move to `arrived` and stop being events, so a program
    // that does not read them cannot hold virtual time still.
    machine.serial.nextEventMs = [this] { return opened && !scheduled.empty() ? scheduled.front().atMs : int64_t{-1}; };
    // A pending failure counts as ready, so a waiting program goes on to the read that reports it.
    machine.serial.readyAt = [this](int64_t now) {
        moveArrived(now);
        return opened && (failuresLeft > 0 || !arrived.empty());
    };
}

VirtualSerialDevice::~VirtualSerialDevice() { machine.serial = VirtualSerialEvents{}; }

void VirtualSerialDevice::on(const std::string& written, const std::string& reply, int64_t afterMs)
{
    rules.push_back({written, reply, afterMs});
}

void VirtualSerialDevice::sayAfter(int64_t delayMs, const std::string& bytes) { sayAt(machine.nowMs + delayMs, bytes); }

void VirtualSerialDevice::sayAt(int64_t atMs, const std::string& bytes)
{
    auto at = std::upper_bound(scheduled.begin(), scheduled.end(), atMs,
                               [](int64_t t, const Timed& e) { return t < e.atMs; });
    scheduled.insert(at, Timed{atMs, bytes});
}

void VirtualSerialDevice::clearScript()
{
    rules.clear();
    scheduled.clear();
    arrived.clear();
    sinceAnswer.clear();
    writtenBytes.clear();
}

int VirtualSerialDevice::unread() const
{
    size_t n = arrived.size();
    for (const Timed& t : scheduled) n += t.bytes.size();
    return static_cast<int>(n);
}

int VirtualSerialDevice::open(const std::string& path)
{
    openedPath = path;
    if (!openFailure.empty()) {
        errorText = path + ": " + openFailure;
        return -1;
    }
    errorText.clear();
    opened = true;
    ++opens;
    return 1;
}

int VirtualSerialDevice::configure(const LineSettings& settings)
{
    if (!opened) return -1;
    line = settings;
    configured = true;
    return 1;
}

// Reads and writes draw on one count; on a closed device the callers return before using any of
// it.
bool VirtualSerialDevice::failOnce()
{
    if (failuresLeft == 0) return false;
    --failuresLeft;
    errno = failureErrno;
    return true;
}

int VirtualSerialDevice::write(const uint8_t* bytes, int count)
{
    if (!opened || failOnce()) return -1;
    if (!acceptWrites) return 0;
    const std::string chunk(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    writtenBytes += chunk;
    // Bytes still on the line delay the new ones: at 10 ms a byte, 3 written at 100 keep it busy
    // until 130, and 2 more at 110 until 150.
    lineFreeAtMs = std::max(lineFreeAtMs, machine.nowMs) + count * msPerByte;
    // Queued before the rules run, so the echo precedes a reply with no delay.
    if (echo) sayAfter(0, chunk);
    sinceAnswer += chunk;
    matchRules();
    if (onWrite) onWrite(chunk);
    return count;
}

void VirtualSerialDevice::matchRules()
{
    for (bool answered = true; answered;) {
        answered = false;
        for (const Rule& rule : rules) {
            const size_t at = rule.written.empty() ? std::string::npos : sinceAnswer.find(rule.written);
            if (at == std::string::npos) continue;
            // Text through the end of the match is used up, so a command written twice in one
            // chunk gets two replies.
            sinceAnswer.erase(0, at + rule.written.size());
            sayAfter(rule.afterMs, rule.reply);
            answered = true;
            break;
        }
    }
}

void VirtualSerialDevice::moveArrived(int64_t now)
{
    while (!scheduled.empty() && scheduled.front().atMs <= now) {
        arrived += scheduled.front().bytes;
        scheduled.pop_front();
    }
}

int VirtualSerialDevice::read(uint8_t* bytes, int capacity)
{
    if (!opened || failOnce()) return -1;
    moveArrived(machine.nowMs);
    const int n = std::min(capacity, static_cast<int>(arrived.size()));
    std::copy_n(arrived.begin(), n, bytes);
    arrived.erase(0, static_cast<size_t>(n));
    return n;
}

void VirtualSerialDevice::setDtr(bool on)
{
    if (!opened || on == dtr) return;
    dtr = on;
    if (!on) ++dtrDrops;
    if (onDtr) onDtr(on);
}

// DTR falls here without counting as a drop or calling onDtr. Queued bytes stay and can be read
// after the next open.
void VirtualSerialDevice::close()
{
    opened = false;
    dtr = false;
    configured = false;
}
