// Command line of the pagersim program.
#pragma once

#include <string>
#include <vector>

#include "listener.hpp"
#include "simulator.hpp"

namespace pagersim {

struct Config {
    Options sim;
    std::string link = "./COM1";  // symlink to the pseudo-terminal's slave side
    std::string device;           // serve this device instead of a pseudo-terminal
    std::string recordFile;
    bool trace = false;
    bool pace = false;
    int baud = 0;  // forced pacing speed; 0: the line's own
    bool help = false;
    ListenOptions listen;  // with an address: serve over TCP instead of a modem
};

struct ParseResult {
    Config config;
    std::string error;  // empty when the command line was good
};

ParseResult parseCommandLine(const std::vector<std::string>& args);

const char* usageText();

}  // namespace pagersim
