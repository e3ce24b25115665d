#include "app/command_line.h"

#include <cstdlib>

#include "message/page_text.h"
#include "screen/fields.h"

namespace {

constexpr size_t fromTextLimit = 20;
constexpr int longestWaitSeconds = 86400;

// Splits "--name=value" into its two parts; value is empty without "=".
void splitLongOption(const std::string& arg, std::string& name, std::string& value, bool& hasValue)
{
    const size_t eq = arg.find('=');
    hasValue = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    name = hasValue ? arg.substr(0, eq) : arg;
    value = hasValue ? arg.substr(eq + 1) : "";
}

// Walks the arguments, handing out option values.
class ArgumentReader {
public:
    explicit ArgumentReader(const std::vector<std::string>& arguments) : args(arguments) {}
    bool done() const { return next >= args.size(); }
    const std::string& take() { return args[next++]; }
    // The value of an option: "--name=value" or the next argument.
    bool value(const std::string& name, bool attached, const std::string& attachedValue, std::string& out,
               std::string& error)
    {
        if (attached) {
            out = attachedValue;
            return true;
        }
        if (done()) {
            error = "option " + name + " needs a value";
            return false;
        }
        out = take();
        return true;
    }

private:
    const std::vector<std::string>& args;
    size_t next = 0;
};

// The options of send that take a value, and the field each value goes to
// (--wait, a number, has none).
struct ValueOption {
    const char* shortName;
    const char* longName;
    std::string CommandLine::*field;
};

constexpr ValueOption valueOptions[] = {
    {"-d", "--directory", &CommandLine::directory}, {"-f", "--from", &CommandLine::fromText},
    {"-m", "--message", &CommandLine::text},        {nullptr, "--trace", &CommandLine::traceFile},
    {nullptr, "--via", &CommandLine::via},          {nullptr, "--wait", nullptr},
};

const ValueOption* findValueOption(const std::string& name)
{
    for (const ValueOption& option : valueOptions)
        if ((option.shortName && name == option.shortName) || name == option.longName) return &option;
    return nullptr;
}

bool parseSeconds(const std::string& text, int& seconds)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) return false;
    seconds = std::atoi(text.c_str());
    return seconds <= longestWaitSeconds;
}

// The From line takes what the memo's From field takes, so that the log and
// the printout hold nothing the operator could not have typed there: a line
// end in it would forge a record. Refused rather than cut, as a message a
// page cannot carry is: the script's mistake is shown, not sent on altered.
std::string fromLineError(const std::string& from)
{
    for (size_t i = 0; i < from.size(); ++i)
        if (!isFieldChar(static_cast<uint8_t>(from[i])))
            return "the From line takes only the characters from blank to \"z\", as the From field does (" +
                   describeByteAt(from, i) + ")";
    return from.size() > fromTextLimit ? "the From line holds at most 20 characters" : "";
}

CommandLine usageError(CommandLine line, const std::string& error)
{
    line.command = Command::usageError;
    line.error = error;
    return line;
}

// Puts the value of one of send's value options into its field (--wait's
// into waitSeconds, checked); the usage error, or "".
std::string takeSendValue(ArgumentReader& reader, const ValueOption& option, const std::string& name, bool attached,
                          const std::string& attachedValue, CommandLine& line)
{
    std::string value;
    std::string error;
    if (!reader.value(name, attached, attachedValue, value, error)) return error;
    if (option.field) line.*(option.field) = value;
    line.textGiven = line.textGiven || option.field == &CommandLine::text;
    if (!option.field && !parseSeconds(value, line.waitSeconds))
        return "--wait takes whole seconds from 0 to 86400, not \"" + value + "\"";
    return "";
}

CommandLine parseSend(ArgumentReader& reader, CommandLine line)
{
    line.command = Command::send;
    bool optionsEnded = false;
    while (!reader.done()) {
        const std::string arg = reader.take();
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            line.recipients.push_back(arg);
            continue;
        }
        std::string name, attachedValue;
        bool attached = false;
        splitLongOption(arg, name, attachedValue, attached);
        if (name == "--") {
            optionsEnded = true;
        } else if (name == "--help" || name == "-h") {
            line.command = Command::sendHelp;
            return line;
        } else if (name == "-q" || name == "--quiet") {
            line.quiet = true;
        } else if (name == "--split") {
            line.split = true;
        } else if (const ValueOption* option = findValueOption(name)) {
            const std::string error = takeSendValue(reader, *option, name, attached, attachedValue, line);
            if (!error.empty()) return usageError(line, error);
        } else {
            return usageError(line, "unknown option " + arg);
        }
    }
    if (const std::string error = fromLineError(line.fromText); !error.empty()) return usageError(line, error);
    if (line.recipients.empty()) return usageError(line, "send needs at least one recipient");
    return line;
}

// `carriers [-d DIR]`.
CommandLine parseCarriers(ArgumentReader& reader, CommandLine line)
{
    line.command = Command::carriers;
    while (!reader.done()) {
        const std::string arg = reader.take();
        std::string name, attachedValue;
        bool attached = false;
        splitLongOption(arg, name, attachedValue, attached);
        if (name != "-d" && name != "--directory") return usageError(line, "unknown argument " + arg + " to carriers");
        if (!reader.value(name, attached, attachedValue, line.directory, line.error))
            return usageError(line, line.error);
    }
    return line;
}

// Where the value of a serve option goes: one field, or a list that gathers
// every value given; neither for an option serve does not know.
struct ServeTarget {
    std::string* single = nullptr;
    std::vector<std::string>* many = nullptr;
};

ServeTarget serveTarget(const std::string& name, CommandLine& line)
{
    if (name == "-d" || name == "--directory") return {&line.directory, nullptr};
    if (name == "--passwords") return {&line.serve.passwords, nullptr};
    if (name == "--cancel") return {&line.serve.cancel, nullptr};
    if (name == "--trace") return {&line.traceFile, nullptr};
    if (name == "--listen") return {nullptr, &line.serve.listen};
    if (name == "--allow") return {nullptr, &line.serve.allow};
    return {};
}

// `quillbeam serve`: each option takes a value but --list and --help.
CommandLine parseServe(ArgumentReader& reader, CommandLine line)
{
    line.command = Command::serve;
    while (!reader.done()) {
        const std::string arg = reader.take();
        std::string name, attachedValue, value;
        bool attached = false;
        splitLongOption(arg, name, attachedValue, attached);
        if (name == "--help" || name == "-h") {
            line.command = Command::serveHelp;
            return line;
        }
        if (name == "--list") {
            line.serve.list = true;
            continue;
        }
        const ServeTarget target = serveTarget(name, line);
        if (!target.single && !target.many) return usageError(line, "unknown serve option " + arg);
        if (!reader.value(name, attached, attachedValue, value, line.error)) return usageError(line, line.error);
        if (target.single)
            *target.single = value;
        else
            target.many->push_back(value);
    }
    if (line.serve.list && !line.serve.cancel.empty())
        return usageError(line, "serve takes --list or --cancel, not both");
    return line;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    ArgumentReader reader(args);
    while (!reader.done()) {
        const std::string arg = reader.take();
        std::string name, attachedValue;
        bool attached = false;
        splitLongOption(arg, name, attachedValue, attached);
        if (name == "send") return parseSend(reader, line);
        if (name == "carriers") return parseCarriers(reader, line);
        if (name == "serve") return parseServe(reader, line);
        if (name == "--help" || name == "-h") {
            line.command = Command::help;
            return line;
        }
        if (name == "--version") {
            line.command = Command::version;
            return line;
        }
        if (name == "--trace") {
            if (!reader.value(name, attached, attachedValue, line.traceFile, line.error))
                return usageError(line, line.error);
            continue;
        }
        return usageError(line, "unknown argument " + arg);
    }
    return line;
}

const char* usageText()
{
    return "Usage: quillbeam [--trace FILE]\n"
           "       quillbeam send [OPTION]... RECIPIENT... [-m TEXT | < TEXT]\n"
           "       quillbeam carriers [-d DIR]\n"
           "       quillbeam serve [OPTION]...\n"
           "       quillbeam --help | --version\n"
           "\n"
           "Without a command, QuillBeam runs full-screen on the terminal: write a memo,\n"
           "address it and send it through the modem to the paging company's host.\n"
           "\n"
           "  send         page recipients from a script, without a terminal\n"
           "               (see quillbeam send --help)\n"
           "  carriers     check each carrier of carriers.conf in DIR (default: .) and\n"
           "               print name, address, state and round-trip time; exit 0 when\n"
           "               all answer, 1 when some do not, 2 for a carriers.conf in error\n"
           "  serve        an SNPP gateway to the modem (see quillbeam serve --help)\n"
           "  --trace FILE append every byte written to and read from the modem to FILE\n"
           "  --help       show this help and exit\n"
           "  --version    show the version and exit\n";
}

const char* sendUsageText()
{
    return "Usage: quillbeam send [OPTION]... RECIPIENT... [-m TEXT | < TEXT]\n"
           "Pages each RECIPIENT with TEXT (or standard input) on the modem, as the memo\n"
           "screen's Send does, and prints one line per recipient:\n"
           "NAME<TAB>PAGER NUMBER<TAB>TYPE<TAB>sent|refused|failed\n"
           "\n"
           "A RECIPIENT is what the memo's TO field takes: a user's name (one word or\n"
           "two, quoted), a pager number with or without dashes, a group's name, or all.\n"
           "\n"
           "  -d DIR        the directory of COMM.IDX, USER.IDX and group.idx (default: .)\n"
           "  -f FROM       the memo's From line: 20 characters at most, blank to z\n"
           "  -m TEXT       the message (default: standard input): 239 characters a page,\n"
           "                65536 bytes at most\n"
           "  -q            quiet: standard error only says what went wrong, if anything\n"
           "  --split       send a longer message as pages marked (1/3), (2/3), ...,\n"
           "                99 pages at most\n"
           "  --wait S      wait up to S seconds for a modem that another program holds\n"
           "  --trace FILE  append every byte written to and read from the modem to FILE\n"
           "  --via NAME    every page by the carrier NAME of carriers.conf (or modem)\n"
           "  --help        show this help and exit\n"
           "\n"
           "Without --via, each page goes by its recipient's route in carriers.conf, if\n"
           "the directory has one, falling back along the route when a carrier fails.\n"
           "\n"
           "Exit status: 0 all sent, 1 some not sent, 2 usage or lookup error (or a\n"
           "carriers.conf in error, or an unknown --via carrier),\n"
           "3 the modem could not be had (in use, missing or not answering).\n"
           "See quillbeam(1) (man -l docs/quillbeam.1) for the lock on the modem.\n";
}

const char* serveUsageText()
{
    return "Usage: quillbeam serve [-d DIR] [--listen ADDR:PORT]... [--allow CIDR]...\n"
           "                       [--passwords FILE] [--trace FILE]\n"
           "       quillbeam serve [-d DIR] --list | --cancel ID\n"
           "An SNPP gateway (RFC 1861) in the foreground: PAGE takes what the memo's TO\n"
           "field takes, and SEND answers once the pages went through the modem: 250 all\n"
           "sent, 550 refused by the paging company, 554 not sent (and why).\n"
           "\n"
           "  -d DIR            the directory of COMM.IDX, USER.IDX, group.idx and spool/\n"
           "  --listen ADDR:PORT  listen there (default 127.0.0.1:444; IPv6 in brackets)\n"
           "  --allow CIDR      let that network connect (default: loopback only)\n"
           "  --passwords FILE  PAGE needs LOGI with a user and password of FILE\n"
           "  --list            list the held pages (HOLD) and exit\n"
           "  --cancel ID       remove a held page and exit\n"
           "  --trace FILE      append every byte written to and read from the modem to FILE\n"
           "  --help            show this help and exit\n"
           "\n"
           "SIGTERM ends it in order: the pages in hand are finished, clients told 421.\n";
}

const char* versionText() { return "quillbeam 1.0\n"; }
