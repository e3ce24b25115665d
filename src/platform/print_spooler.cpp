#include "platform/print_spooler.h"

#include <cstdlib>
#include <string>

#include "platform/process.h"

namespace {

bool environmentNames(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// The scheduler's default destination, asked of `lpstat` in the C locale so
// that its answer can be read.
bool schedulerHasDefault()
{
    std::string answer;
    ProgramRun run;
    run.arguments = {"lpstat", "-d"};
    run.environment = {"LC_ALL=C"};
    run.output = &answer;
    return runProgram(run) == 0 && answer.find("default destination:") != std::string::npos;
}

class CupsSpooler : public PrintSpooler {
public:
    bool installed() override
    {
        if (!programOnPath("lp")) return false;
        return environmentNames("LPDEST") || environmentNames("PRINTER") || schedulerHasDefault();
    }

    // "--" ends lp's options, so a file name can never be taken for one.
    int submit(const char* fileName) override
    {
        ProgramRun run;
        run.arguments = {"lp", "--", fileName};
        return runProgram(run) == 0 ? 1 : -1;
    }
};

// The print spooler in use: CUPS, or one put in its place.
struct Spoolers {
    CupsSpooler cups;
    PrintSpooler* current = &cups;
};

Spoolers spoolers;

}  // namespace

PrintSpooler& printSpooler() { return *spoolers.current; }

void setPrintSpooler(PrintSpooler* spooler) { spoolers.current = spooler ? spooler : &spoolers.cups; }
