#include "options.hpp"

#include <charconv>
#include <optional>

namespace pagersim {

namespace {

std::optional<long> parseNumber(const std::string& s, long min, long max) {
    long v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || v < min || v > max) return std::nullopt;
    return v;
}

}  // namespace

const char* usageText() {
    return R"(Usage: pagersim [options]
Simulates a Hayes modem with a TAP paging host at the far end, on a
pseudo-terminal (or a given device) for a paging client to talk to.

Line:
  --link PATH          symlink to the pseudo-terminal to create (default ./COM1)
  --device PATH        serve this serial device instead of a pseudo-terminal
  --pace               deliver each byte when a UART at the line speed would have
                       sent its stop bit (10 bits a character)
  --baud N             line speed for --pace instead of the one set on the line
Modem:
  --host-number NUM    the paging host's number (default 5551234); dial
                       strings are compared by their digits only
  --connect-code N     connect result: 1 CONNECT, 5 CONNECT 1200,
                       10 CONNECT 2400 (default 1)
  --busy N             the first N dials of the host get BUSY
  --no-answer          dials of the host get NO ANSWER
  --no-carrier         dials of the host get NO CARRIER
  --no-dialtone        every dial gets NO DIALTONE
  --error              every dial command gets ERROR
  --silent             every dial command gets no answer at all
  --delay MS           wait MS milliseconds before dial results and host replies
  --numeric            give result codes as numbers (V0) from the start and
                       keep that form over ATZ
  --reset-keeps-ev     ATZ keeps the echo (E) and result form (V) in force
Paging host:
  --banner TEXT        send TEXT and CR LF before the first "ID="
  --noise              send a few noise bytes before the first "ID="
  --improper-logon     answer every logon with BEL CR
  --nak N              answer the first N page blocks with NAK CR
  --refuse ID          answer blocks for pager ID with RS CR (repeatable)
  --disconnect-after N answer ESC EOT CR and hang up once N pages were
                       accepted on a call
  --status-lines       send "211 Page(s) Sent" CR before each ACK CR
Over TCP (instead of the modem; ADDR:PORT, port 0 picks a free one, told
on standard error as "pagersim: snpp on 127.0.0.1:40123"):
  --snpp-listen ADDR:PORT  a paging carrier's SNPP server (repeatable)
  --tap-listen ADDR:PORT   a TAP host without a modem (repeatable); the
                       paging host options above apply to it
  --fail ID            SNPP: SEND of a page for pager ID gets 554 (repeatable)
  --greeting-lines N   SNPP: greet with N "214" lines and a "250"
  --close-mid-page     close the connection where a page would be accepted
  --no-reply           say nothing at all, not even the greeting
  --endless-reply      once the client has spoken, send reply lines without end
Output:
  --record FILE        append each accepted page to FILE as a JSON line
  --trace              log the exchange to standard error
  --help               show this text
Numbers other than the host's are pager calls: "ATDT 5552222,,,12345#;"
records a numeric page 12345 for 5552222, "ATDT 5551111;" a tone page.
)";
}

ParseResult parseCommandLine(const std::vector<std::string>& args) {
    ParseResult result;
    Config& c = result.config;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        auto fail = [&](const std::string& why) {
            result.error = name;
            result.error.append(": ").append(why);
            return result;
        };
        auto numberValue = [&](long min, long max) -> std::optional<long> {
            auto v = value();
            return v ? parseNumber(*v, min, max) : std::nullopt;
        };
        auto flagOnly = [&] { return !inlineValue; };

        if (name == "--help" || name == "-h") {
            c.help = true;
        } else if (name == "--snpp-listen" || name == "--tap-listen") {
            auto v = value();
            ListenAddress address;
            if (!v || !parseListenAddress(*v, address)) return fail("needs ADDR:PORT ([::1]:PORT for IPv6)");
            (name == "--snpp-listen" ? c.listen.snpp : c.listen.tap).push_back(address);
        } else if (name == "--fail") {
            auto v = value();
            if (!v) return fail("needs a value");
            c.listen.failed.insert(*v);
        } else if (name == "--greeting-lines") {
            auto v = numberValue(1, 1000);
            if (!v) return fail("needs a number from 1 to 1000");
            c.listen.greetingHelpLines = static_cast<int>(*v);
        } else if (flagOnly() && name == "--close-mid-page") {
            c.listen.closeMidPage = true;
        } else if (flagOnly() && name == "--no-reply") {
            c.listen.noReply = true;
        } else if (flagOnly() && name == "--endless-reply") {
            c.listen.endlessReply = true;
        } else if (name == "--link" || name == "--device" || name == "--host-number" || name == "--banner" ||
                   name == "--refuse" || name == "--record") {
            auto v = value();
            if (!v) return fail("needs a value");
            if (name == "--link")
                c.link = *v;
            else if (name == "--device")
                c.device = *v;
            else if (name == "--host-number")
                c.sim.hostNumber = *v;
            else if (name == "--banner")
                c.sim.host.banner = *v;
            else if (name == "--refuse")
                c.sim.host.refused.insert(*v);
            else
                c.recordFile = *v;
            if (name == "--host-number" && digitsOnly(*v).empty()) return fail("no digits in the number");
        } else if (name == "--connect-code") {
            auto v = numberValue(0, 99);
            if (v == 1)
                c.sim.connectResult = Result::Connect;
            else if (v == 5)
                c.sim.connectResult = Result::Connect1200;
            else if (v == 10)
                c.sim.connectResult = Result::Connect2400;
            else
                return fail("must be 1, 5 or 10");
        } else if (name == "--busy" || name == "--nak" || name == "--disconnect-after") {
            auto v = numberValue(0, 1000000);
            if (!v) return fail("needs a number of 0 or more");
            if (name == "--busy")
                c.sim.busyDials = static_cast<int>(*v);
            else if (name == "--nak")
                c.sim.host.nakBlocks = static_cast<int>(*v);
            else
                c.sim.host.disconnectAfter = static_cast<int>(*v);
        } else if (name == "--delay") {
            auto v = numberValue(0, 3600000);
            if (!v) return fail("needs milliseconds, 0 or more");
            c.sim.replyDelay = *v * 1000;
        } else if (name == "--baud") {
            auto v = numberValue(1, 10000000);
            if (!v) return fail("needs a speed in bits per second");
            c.baud = static_cast<int>(*v);
        } else if (flagOnly() && name == "--no-answer") {
            c.sim.failure = DialFailure::NoAnswer;
        } else if (flagOnly() && name == "--no-carrier") {
            c.sim.failure = DialFailure::NoCarrier;
        } else if (flagOnly() && name == "--no-dialtone") {
            c.sim.failure = DialFailure::NoDialtone;
        } else if (flagOnly() && name == "--error") {
            c.sim.failure = DialFailure::Error;
        } else if (flagOnly() && name == "--silent") {
            c.sim.failure = DialFailure::Silent;
        } else if (flagOnly() && name == "--improper-logon") {
            c.sim.host.improperLogon = true;
        } else if (flagOnly() && name == "--noise") {
            c.sim.host.noise = true;
        } else if (flagOnly() && name == "--status-lines") {
            c.sim.host.statusLines = true;
        } else if (flagOnly() && name == "--reset-keeps-ev") {
            c.sim.resetKeepsEchoAndForm = true;
        } else if (flagOnly() && name == "--numeric") {
            c.sim.numericResults = true;
        } else if (flagOnly() && name == "--pace") {
            c.pace = true;
        } else if (flagOnly() && name == "--trace") {
            c.trace = true;
        } else {
            return fail("unknown option (see --help)");
        }
    }
    const ListenOptions& l = c.listen;
    if (l.snpp.empty() && (!l.failed.empty() || l.greetingHelpLines > 0))
        result.error = "--fail and --greeting-lines need --snpp-listen";
    else if (!l.any() && (l.closeMidPage || l.noReply || l.endlessReply))
        result.error = "--close-mid-page, --no-reply and --endless-reply need --snpp-listen or --tap-listen";
    return result;
}

}  // namespace pagersim
