// Process entry: put the program on the real terminal and run it.
#include "app/startup.h"
#include "platform/terminal.h"

int main()
{
    Backend* terminal = createTerminalBackend();
    if (!terminal) return 2;
    setBackend(terminal);
    const int result = programEntry();
    terminal->exitProcess(result == 1 ? 0 : 255);
}
