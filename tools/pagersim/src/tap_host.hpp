// The paging company's host as seen through a connected modem: the TAP
// logon dialogue and page blocks. Pure state machine, one byte at a time.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "text.hpp"

namespace pagersim {

namespace ctl {
inline constexpr char STX = '\x02';
inline constexpr char ETX = '\x03';
inline constexpr char EOT = '\x04';
inline constexpr char ACK = '\x06';
inline constexpr char BEL = '\x07';
inline constexpr char CR = '\r';
inline constexpr char NAK = '\x15';
inline constexpr char ESC = '\x1b';
inline constexpr char RS = '\x1e';
}  // namespace ctl

// Three checksum characters of a block: the 7-bit values of every byte from
// STX through ETX are summed, the low 12 bits split into nibbles, high first,
// each sent as '0' + nibble.
std::string tapChecksum(std::string_view stxThroughEtx);

struct HostScenario {
    std::string banner;                  // text line sent before the first "ID="
    bool noise = false;                  // a few line-noise bytes before the first "ID="
    bool improperLogon = false;          // answer every logon with BEL CR
    int nakBlocks = 0;                   // NAK this many blocks (counted over the whole run)
    std::set<std::string> refused;       // pager ids answered with RS CR
    std::optional<int> disconnectAfter;  // ESC EOT CR once this many pages were accepted on a call
    bool statusLines = false;            // "211 Page(s) Sent" before each ACK
};

// What one completed unit of input (a CR-terminated request or a block) leads to.
struct HostReply {
    std::string bytes;
    bool hangUp = false;           // the host drops the line after sending `bytes`
    std::optional<Page> accepted;  // a page the host took
    std::string note;              // for the trace
};

class PagingHost {
public:
    explicit PagingHost(HostScenario scenario);

    // A new call: back to waiting for the "ID=" request. Run-wide counters stay.
    void startCall();

    std::optional<HostReply> receive(char byte);

    int pagesAcceptedThisCall() const { return acceptedThisCall_; }

private:
    enum class State { PreLogon, Logon, Ready, Block, Checksum, BlockEnd, Eot, Closed };

    std::optional<HostReply> onPreLogon(char c);
    std::optional<HostReply> finishLogon();
    std::optional<HostReply> onReady(char c);
    std::optional<HostReply> finishBlock();
    HostReply nak(const std::string& why);
    HostReply closeCall(const std::string& why);

    HostScenario scenario_;
    State state_ = State::PreLogon;
    std::string buffer_;  // logon text or block from STX through ETX
    std::string checksum_;
    bool greeted_ = false;
    int badLogons_ = 0;
    int acceptedThisCall_ = 0;
    int blocksSeen_ = 0;  // over the whole run, for the NAK scenario
};

}  // namespace pagersim
