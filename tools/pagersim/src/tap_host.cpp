#include "tap_host.hpp"

#include <cctype>

namespace pagersim {

namespace {

constexpr std::size_t maxLogonLength = 16;
// A TAP block is at most 256 characters; accept more so that an over-long
// block from the client is still answered on its merits (and traced).
constexpr std::size_t maxBlockLength = 1024;
constexpr int maxBadLogons = 3;

// Logon text after ESC: "PG1" and an optional password of up to six
// alphanumerics.
bool validLogon(std::string_view text) {
    if (text.substr(0, 3) != "PG1") return false;
    auto password = text.substr(3);
    if (password.size() > 6) return false;
    for (char c : password)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string line(char c) { return std::string{c, ctl::CR}; }

}  // namespace

std::string tapChecksum(std::string_view stxThroughEtx) {
    unsigned sum = 0;
    for (char c : stxThroughEtx) sum += static_cast<unsigned char>(c) & 0x7fu;
    sum &= 0xfffu;
    return {static_cast<char>('0' + ((sum >> 8) & 0xf)), static_cast<char>('0' + ((sum >> 4) & 0xf)),
            static_cast<char>('0' + (sum & 0xf))};
}

PagingHost::PagingHost(HostScenario scenario) : scenario_(std::move(scenario)) {}

void PagingHost::startCall() {
    state_ = State::PreLogon;
    buffer_.clear();
    checksum_.clear();
    greeted_ = false;
    badLogons_ = 0;
    acceptedThisCall_ = 0;
}

std::optional<HostReply> PagingHost::receive(char c) {
    switch (state_) {
        case State::PreLogon: return onPreLogon(c);
        case State::Logon:
            if (c == ctl::CR) return finishLogon();
            buffer_ += c;
            if (buffer_.size() > maxLogonLength) {
                state_ = State::PreLogon;
                return nak("logon too long");
            }
            return std::nullopt;
        case State::Ready: return onReady(c);
        case State::Block:
            if (c == ctl::STX) {  // the client started over
                buffer_.assign(1, c);
            } else {
                buffer_ += c;
                if (c == ctl::ETX) {
                    state_ = State::Checksum;
                    checksum_.clear();
                } else if (buffer_.size() > maxBlockLength) {
                    state_ = State::Ready;
                    return nak("block too long");
                }
            }
            return std::nullopt;
        case State::Checksum:
            checksum_ += c;
            if (checksum_.size() == 3) state_ = State::BlockEnd;
            return std::nullopt;
        case State::BlockEnd:
            if (c == ctl::CR) return finishBlock();
            state_ = c == ctl::STX ? State::Block : State::Ready;
            if (c == ctl::STX) buffer_.assign(1, c);
            return nak("no CR after the checksum");
        case State::Eot:
            if (c == ctl::CR) return closeCall("end of transmission from the client");
            state_ = State::Ready;
            return onReady(c);
        case State::Closed: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<HostReply> PagingHost::onPreLogon(char c) {
    if (c == ctl::ESC) {
        state_ = State::Logon;
        buffer_.clear();
        return std::nullopt;
    }
    if (c == ctl::EOT) {
        state_ = State::Eot;
        return std::nullopt;
    }
    if (c != ctl::CR) return std::nullopt;
    HostReply reply;
    if (!greeted_) {
        greeted_ = true;
        // Bytes a noisy line might deliver after carrier; no XON/XOFF among them.
        if (scenario_.noise) reply.bytes += std::string("\xff\x00\x8c~", 4);
        if (!scenario_.banner.empty()) reply.bytes += scenario_.banner + "\r\n";
    }
    reply.bytes += "ID=";
    reply.note = "logon request";
    return reply;
}

std::optional<HostReply> PagingHost::finishLogon() {
    std::string text = std::move(buffer_);
    buffer_.clear();
    if (validLogon(text) && !scenario_.improperLogon) {
        state_ = State::Ready;
        return HostReply{"110 1.8\r" + line(ctl::ACK) + "\x1b[p\r", false, std::nullopt, "logon accepted, go ahead"};
    }
    state_ = State::PreLogon;
    if (++badLogons_ >= maxBadLogons) return closeCall("too many refused logons");
    if (scenario_.improperLogon)
        return HostReply{line(ctl::BEL), false, std::nullopt, "logon refused (improper logon scenario)"};
    return nak("bad logon \"" + describeBytes(text) + "\"");
}

std::optional<HostReply> PagingHost::onReady(char c) {
    if (c == ctl::STX) {
        state_ = State::Block;
        buffer_.assign(1, c);
    } else if (c == ctl::EOT) {
        state_ = State::Eot;
    }
    // Anything else between blocks (stray CRs, line noise) is ignored.
    return std::nullopt;
}

std::optional<HostReply> PagingHost::finishBlock() {
    state_ = State::Ready;
    const std::string block = std::move(buffer_);
    buffer_.clear();
    ++blocksSeen_;

    if (tapChecksum(block) != checksum_)
        return nak("checksum " + describeBytes(checksum_) + ", expected " + tapChecksum(block));
    // STX id CR text CR ETX: the text may itself hold CRs, so the id ends at
    // the first CR and the text at the last one.
    const std::string_view body = std::string_view(block).substr(1, block.size() - 2);
    const auto idEnd = body.find(ctl::CR);
    if (idEnd == std::string_view::npos || idEnd == 0 || body.size() < idEnd + 2 || body.back() != ctl::CR)
        return nak("bad block framing");
    Page page;
    page.type = PageType::Alpha;
    page.pager = std::string(body.substr(0, idEnd));
    page.text = std::string(body.substr(idEnd + 1, body.size() - idEnd - 2));

    if (blocksSeen_ <= scenario_.nakBlocks) return nak("NAK scenario");
    if (scenario_.disconnectAfter && acceptedThisCall_ >= *scenario_.disconnectAfter)
        return closeCall("disconnect scenario");
    if (scenario_.refused.count(page.pager))
        return HostReply{line(ctl::RS), false, std::nullopt, "pager id " + page.pager + " refused"};

    ++acceptedThisCall_;
    HostReply reply;
    if (scenario_.statusLines) reply.bytes = "211 Page(s) Sent\r";
    reply.bytes += line(ctl::ACK);
    reply.note = "page for " + page.pager + " accepted";
    reply.accepted = std::move(page);
    return reply;
}

HostReply PagingHost::nak(const std::string& why) {
    return HostReply{line(ctl::NAK), false, std::nullopt, "NAK: " + why};
}

HostReply PagingHost::closeCall(const std::string& why) {
    state_ = State::Closed;
    return HostReply{"\x1b\x04\r", true, std::nullopt, "closing the call: " + why};
}

}  // namespace pagersim
