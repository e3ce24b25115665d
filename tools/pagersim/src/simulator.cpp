#include "simulator.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace pagersim {

namespace {

constexpr std::size_t maxCommandLine = 255;

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool isConnect(Result r) { return r == Result::Connect || r == Result::Connect1200 || r == Result::Connect2400; }

// Result codes a Hayes 2400 modem reports at each X level; the others are
// reported as NO CARRIER, and speed codes fall back to plain CONNECT at X0.
Result limitToExtendedLevel(Result r, int x) {
    if (isConnect(r)) return x == 0 ? Result::Connect : r;
    switch (r) {
        case Result::NoDialtone: return (x == 2 || x == 4) ? r : Result::NoCarrier;
        case Result::Busy:
        case Result::NoAnswer: return x >= 3 ? r : Result::NoCarrier;
        default: return r;
    }
}

// Digits of a numeric page: what follows the pauses, up to '#'.
std::string pageDigits(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '#') break;
        if ((c >= '0' && c <= '9') || c == '*') out += c;
    }
    return out;
}

}  // namespace

const char* resultText(Result r) {
    switch (r) {
        case Result::Ok: return "OK";
        case Result::Connect: return "CONNECT";
        case Result::Ring: return "RING";
        case Result::NoCarrier: return "NO CARRIER";
        case Result::Error: return "ERROR";
        case Result::Connect1200: return "CONNECT 1200";
        case Result::NoDialtone: return "NO DIALTONE";
        case Result::Busy: return "BUSY";
        case Result::NoAnswer: return "NO ANSWER";
        case Result::Connect2400: return "CONNECT 2400";
    }
    return "ERROR";
}

ModemSettings::ModemSettings() {
    s[2] = '+';   // escape character
    s[3] = '\r';  // end of command line and of result codes
    s[4] = '\n';  // line feed of verbose results
    s[5] = '\b';  // backspace
    s[6] = 2;     // wait for dial tone, s
    s[7] = 50;    // wait for carrier, s
    s[8] = 2;     // comma pause, s
    s[9] = 6;
    s[10] = 14;
    s[11] = 95;  // DTMF tone duration, ms
    s[12] = 50;  // escape guard time, 1/50 s
}

Simulator::Simulator(Options options) : options_(std::move(options)), host_(options_.host) {
    if (options_.numericResults) settings_.verbose = profile_.verbose = false;
}

void Simulator::receive(std::string_view bytes, Micros now) {
    for (char c : bytes) {
        // Let what is due happen first, so that a dial answered at once puts
        // the rest of the same read on the line to the host.
        advance(now);
        switch (mode_) {
            case Mode::Command: commandByte(c, now); break;
            case Mode::Dialling:
                // Any character from the terminal aborts a dial in progress.
                pending_.clear();
                mode_ = Mode::Command;
                note("dial aborted by a character from the client");
                schedule(resultBytes(Result::NoCarrier), now);
                break;
            case Mode::Online: hostByte(c, now); break;
        }
    }
    advance(now);
}

void Simulator::dtrDropped(Micros now) {
    (void)now;
    line_.clear();
    if (settings_.dtrMode == 0) {
        note("DTR dropped; ignored (&D0)");
        return;
    }
    if (mode_ != Mode::Command) {
        pending_.clear();
        hangUp("DTR dropped");
    } else {
        note("DTR dropped");
    }
    if (settings_.dtrMode == 3) settings_ = profile_;
}

void Simulator::advance(Micros now) {
    while (!pending_.empty() && pending_.front().due <= now) {
        Pending p = std::move(pending_.front());
        pending_.pop_front();
        output_ += p.bytes;
        switch (p.after) {
            case After::Nothing: break;
            case After::GoOnline:
                mode_ = Mode::Online;
                host_.startCall();
                events_.push_back({EventKind::CallStarted, "connected to the paging host", std::nullopt});
                break;
            case After::EndDial: mode_ = Mode::Command; break;
            case After::HangUp: hangUp("the host hung up"); break;
        }
    }
}

std::optional<Micros> Simulator::nextDue() const {
    if (pending_.empty()) return std::nullopt;
    return pending_.front().due;
}

std::string Simulator::takeOutput() { return std::exchange(output_, {}); }

std::vector<Event> Simulator::takeEvents() { return std::exchange(events_, {}); }

void Simulator::commandByte(char c, Micros now) {
    if (settings_.echo) schedule(std::string(1, c), now);
    if (c == static_cast<char>(settings_.s[3])) {
        std::string line = std::exchange(line_, {});
        executeLine(line, now);
    } else if (c == static_cast<char>(settings_.s[5])) {
        if (!line_.empty()) line_.pop_back();
    } else if (c == '/' && !line_.empty() && upper(line_.back()) == 'A') {
        line_.clear();
        if (!lastLine_.empty()) executeLine(lastLine_, now);
    } else if (c == '\n') {
        // The LF of a CR LF line end.
    } else if (line_.size() <= maxCommandLine) {
        line_ += c;
    }
}

void Simulator::executeLine(const std::string& line, Micros now) {
    // A command line starts at "AT"; whatever precedes it is ignored, and a
    // line without it gets no answer.
    std::size_t at = std::string::npos;
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
        if (upper(line[i]) == 'A' && upper(line[i + 1]) == 'T') {
            at = i;
            break;
        }
    if (at == std::string::npos) return;
    lastLine_ = line.substr(at);
    note("command " + describeBytes(lastLine_));
    if (line.size() > maxCommandLine) {
        schedule(resultBytes(Result::Error), now);
        return;
    }
    std::string cmd;
    for (char c : line.substr(at + 2))
        if (c != ' ') cmd += c;
    bool resultGiven = false;
    if (!runCommands(cmd, now, resultGiven))
        schedule(resultBytes(Result::Error), now);
    else if (!resultGiven)
        schedule(resultBytes(Result::Ok), now);
}

bool Simulator::runCommands(std::string_view cmd, Micros now, bool& resultGiven) {
    std::size_t i = 0;
    // Optional decimal parameter; `dflt` when absent.
    auto number = [&](int dflt) {
        if (i >= cmd.size() || !std::isdigit(static_cast<unsigned char>(cmd[i]))) return dflt;
        long v = 0;
        while (i < cmd.size() && std::isdigit(static_cast<unsigned char>(cmd[i]))) {
            v = std::min(v * 10 + (cmd[i] - '0'), 100000L);
            ++i;
        }
        return static_cast<int>(v);
    };
    auto setting = [&](int& target, int max) {
        int v = number(0);
        if (v > max) return false;
        target = v;
        return true;
    };
    auto flag = [&](bool& target) {
        int v = number(0);
        if (v > 1) return false;
        target = v == 1;
        return true;
    };

    while (i < cmd.size()) {
        const char c = upper(cmd[i++]);
        int ignored = 0;
        bool ok = true;
        switch (c) {
            case 'E': ok = flag(settings_.echo); break;
            case 'V': ok = flag(settings_.verbose); break;
            case 'Q': ok = flag(settings_.quiet); break;
            case 'X': ok = setting(settings_.extendedResults, 4); break;
            case 'M': ok = setting(settings_.speakerMode, 2); break;
            case 'L': ok = setting(settings_.speakerVolume, 3); break;
            case 'B':
            case 'H': ok = setting(ignored, 1); break;  // H: no call is up in command mode
            case 'P':
            case 'T': break;  // default dialling method
            case 'I':
                ok = setting(ignored, 9);
                if (ok) schedule(infoBytes(ignored == 0 ? "PAGERSIM" : "pagersim modem and paging host"), now);
                break;
            case 'Z':
                ok = setting(ignored, 1);
                if (!ok) break;
                {
                    const ModemSettings before = settings_;
                    settings_ = profile_;
                    if (options_.numericResults || options_.resetKeepsEchoAndForm) settings_.verbose = before.verbose;
                    if (options_.resetKeepsEchoAndForm) settings_.echo = before.echo;
                }
                return true;  // the rest of the line is not looked at
            case 'A':         // answer: nobody is calling
            case 'O':         // back online: no call is held
                schedule(resultBytes(Result::NoCarrier), now);
                resultGiven = true;
                return true;
            case 'D':
                dial(cmd.substr(i), now);
                resultGiven = true;
                return true;
            case 'S': {
                const int reg = number(-1);
                if (reg < 0 || reg > 255 || i >= cmd.size()) return false;
                if (cmd[i] == '=') {
                    ++i;
                    const int v = number(-1);
                    if (v < 0 || v > 255) return false;
                    settings_.s[static_cast<std::size_t>(reg)] = v;
                } else if (cmd[i] == '?') {
                    ++i;
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "%03d", settings_.s[static_cast<std::size_t>(reg)]);
                    schedule(infoBytes(buf), now);
                } else {
                    return false;
                }
                break;
            }
            case '&': {
                if (i >= cmd.size()) return false;
                const char c2 = upper(cmd[i++]);
                switch (c2) {
                    case 'D': ok = setting(settings_.dtrMode, 3); break;
                    case 'C': ok = setting(settings_.dcdMode, 1); break;
                    case 'F':
                        ok = setting(ignored, 0);
                        if (ok) settings_ = ModemSettings{};
                        break;
                    case 'W':
                        ok = setting(ignored, 1);
                        if (ok) profile_ = settings_;
                        break;
                    default: return false;
                }
                break;
            }
            default: return false;
        }
        if (!ok) return false;
    }
    return true;
}

void Simulator::dial(std::string_view dialString, Micros now) {
    const auto semicolon = dialString.find(';');
    const bool stayInCommandMode = semicolon != std::string_view::npos;
    dialString = dialString.substr(0, semicolon);
    const std::string digits = digitsOnly(dialString);
    const Micros due = now + options_.replyDelay;
    note("dialling " + std::string(dialString));

    auto finish = [&](Result r) {
        mode_ = Mode::Dialling;
        schedule(resultBytes(r), due, After::EndDial);
    };
    switch (options_.failure) {
        case DialFailure::Silent: note("no answer from the modem (silent scenario)"); return;
        case DialFailure::Error: schedule(resultBytes(Result::Error), now); return;
        case DialFailure::NoDialtone: finish(Result::NoDialtone); return;
        default: break;
    }
    if (digits.empty()) {
        finish(stayInCommandMode ? Result::Ok : Result::NoCarrier);
        return;
    }

    if (digits == digitsOnly(options_.hostNumber)) {
        if (stayInCommandMode) {
            finish(Result::Ok);
            return;
        }
        ++hostDials_;
        if (hostDials_ <= options_.busyDials) {
            finish(Result::Busy);
        } else if (options_.failure == DialFailure::NoAnswer) {
            finish(Result::NoAnswer);
        } else if (options_.failure == DialFailure::NoCarrier) {
            finish(Result::NoCarrier);
        } else {
            mode_ = Mode::Dialling;
            schedule(resultBytes(options_.connectResult), due, After::GoOnline);
        }
        return;
    }

    // Any other number is a pager: after the pauses the caller keys in the
    // digits of a numeric page; without pauses it is a tone-only pager.
    Page page;
    const auto comma = dialString.find(',');
    page.pager = digitsOnly(dialString.substr(0, comma));
    if (comma == std::string_view::npos) {
        page.type = PageType::Tone;
    } else {
        page.type = PageType::Numeric;
        page.text = pageDigits(dialString.substr(comma));
    }
    events_.push_back(
        {EventKind::PageAccepted, std::string(pageTypeName(page.type)) + " page for " + page.pager, page});
    finish(Result::Ok);
}

void Simulator::hostByte(char c, Micros now) {
    auto reply = host_.receive(c);
    if (!reply) return;
    if (!reply->note.empty()) note("host: " + reply->note);
    if (reply->accepted) {
        events_.push_back(
            {EventKind::PageAccepted, "alpha page for " + reply->accepted->pager, std::move(reply->accepted)});
    }
    if (reply->hangUp) {
        // The host's last words, then loss of carrier.
        schedule(reply->bytes + resultBytes(Result::NoCarrier), now + options_.replyDelay, After::HangUp);
    } else {
        schedule(std::move(reply->bytes), now + options_.replyDelay);
    }
}

void Simulator::hangUp(const std::string& why) {
    mode_ = Mode::Command;
    line_.clear();
    events_.push_back({EventKind::CallEnded, "call ended: " + why, std::nullopt});
}

void Simulator::schedule(std::string bytes, Micros due, After after) {
    // Output keeps its order: nothing overtakes a delayed reply.
    if (!pending_.empty()) due = std::max(due, pending_.back().due);
    pending_.push_back({due, std::move(bytes), after});
}

std::string Simulator::resultBytes(Result r) const {
    if (settings_.quiet) return {};
    const Result shown = limitToExtendedLevel(r, settings_.extendedResults);
    const char cr = static_cast<char>(settings_.s[3]);
    const char lf = static_cast<char>(settings_.s[4]);
    if (settings_.verbose) return std::string{cr, lf} + resultText(shown) + std::string{cr, lf};
    return std::to_string(static_cast<int>(shown)) + cr;
}

std::string Simulator::infoBytes(std::string_view text) const {
    const char cr = static_cast<char>(settings_.s[3]);
    const char lf = static_cast<char>(settings_.s[4]);
    if (settings_.verbose) return std::string{cr, lf} + std::string(text) + std::string{cr, lf};
    return std::string(text) + std::string{cr, lf};
}

void Simulator::note(std::string text) { events_.push_back({EventKind::Note, std::move(text), std::nullopt}); }

}  // namespace pagersim
