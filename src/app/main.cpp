// Process entry: the command line decides; the full-screen program puts
// itself on the real terminal, every other command runs without one.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/send_command.h"
#include "app/startup.h"
#include "platform/line_trace.h"
#include "platform/terminal.h"

int main(int argc, char** argv)
{
    const CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (line.command != Command::fullScreen) return runBatchCommand(line);
    std::string why;
    if (!line.traceFile.empty() && !startLineTrace(line.traceFile, why)) {
        std::fprintf(stderr, "quillbeam: %s\n", why.c_str());
        return 2;
    }
    Backend* terminal = createTerminalBackend();
    if (!terminal) return 2;
    setBackend(terminal);
    const int result = programEntry();
    terminal->exitProcess(result == 1 ? 0 : 255);
}
