// The headless test bench: each test runs the program's real code on virtual
// time in a fresh empty directory, types keys from a script and reads the text
// page back. A run ends when the program waits for a key the script lacks.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/print_spooler.h"
#include "platform/video.h"
#include "platform/virtual_serial.h"

namespace keys {
inline const std::string F1{"\0\x3B", 2}, F2{"\0\x3C", 2}, F3{"\0\x3D", 2}, F4{"\0\x3E", 2}, F5{"\0\x3F", 2};
inline const std::string F6{"\0\x40", 2}, F7{"\0\x41", 2}, F8{"\0\x42", 2}, F9{"\0\x43", 2}, F10{"\0\x44", 2};
inline const std::string Up{"\0\x48", 2}, Down{"\0\x50", 2}, Left{"\0\x4B", 2}, Right{"\0\x4D", 2};
inline const std::string CtrlLeft{"\0\x73", 2}, CtrlRight{"\0\x74", 2};
inline const std::string Enter{"\r"}, Esc{"\x1B"}, Backspace{"\x08"}, CtrlZ{"\x1A"};
}  // namespace keys

// Sets the umask for the life of the guard.
class Umask {
public:
    explicit Umask(mode_t mask) : kept(::umask(mask)) {}
    ~Umask() { ::umask(kept); }

private:
    mode_t kept;
};

// Puts every global of the program back to its state at process start.
void resetProgramState();

// The tests' print spooler: not installed unless a test says so; it keeps
// the names it was given and the bytes of each file at that moment.
struct TestSpooler : PrintSpooler {
    bool isInstalled = false;
    int answer = 1;
    std::vector<std::string> names;
    std::vector<std::string> contents;
    bool installed() override { return isInstalled; }
    int submit(const char* fileName) override;
};

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void type(const std::string& bytes) { machine.type(bytes); }
    void typeAfter(int64_t ms, const std::string& bytes) { machine.typeAfter(ms, bytes); }
    // Types the bytes one at a time, gapMs apart, so that each prompt is on
    // view while the program waits for the next.
    void typeOneByOne(const std::string& bytes, int64_t gapMs)
    {
        for (size_t i = 0; i < bytes.size(); ++i) typeAfter(gapMs * static_cast<int64_t>(i + 1), bytes.substr(i, 1));
    }

    // Runs fn until it returns or waits for a key the script does not type;
    // true when it returned.
    bool run(const std::function<void()>& fn);

    std::string row(int r) const { return videoRowText(r); }
    // Text of length n from (r, c).
    std::string textAt(int r, int c, int n) const
    {
        return videoRowText(r).substr(static_cast<size_t>(c), static_cast<size_t>(n));
    }
    uint8_t attrAt(int r, int c) const { return videoCell(r, c).attr; }
    std::string trimmedRow(int r) const;

    // Keeps each text the status line shows from now on, once per change.
    void keepStatusHistory()
    {
        machine.onPresent = [this](const VideoState&) { noteStatus(); };
    }
    void noteStatus();
    // True when the texts were on the status line in this order (others between).
    bool showedInOrder(const std::vector<std::string>& texts) const;
    bool showed(const std::string& text) const { return showedInOrder({text}); }

    void writeFile(const std::string& name, const std::string& bytes);
    std::string readFile(const std::string& name);
    bool exists(const std::string& name);

    HeadlessBackend machine;
    VirtualSerialDevice modem{machine};  // the serial peer; silent until scripted
    TestSpooler spooler;
    std::string dir;
    std::vector<std::string> statuses;  // kept by keepStatusHistory

private:
    std::string previousDir;
};
