// Drives a Simulator with hand-made bytes on a clock the test controls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "simulator.hpp"

namespace pagersim::testing {

class SimDriver {
public:
    explicit SimDriver(Options options = {}) : sim(std::move(options)) {}

    // Sends `bytes` at the current time and returns what the modem answered
    // by then.
    std::string send(std::string_view bytes) {
        sim.receive(bytes, now);
        return collect();
    }
    // Moves the clock to `t` and returns what became due.
    std::string at(Micros t) {
        now = t;
        sim.advance(now);
        return collect();
    }
    // The client drops DTR.
    std::string dropDtr() {
        sim.dtrDropped(now);
        return collect();
    }
    // Resets to the stored profile, then numeric results without echo, as a
    // paging client sets the modem up.
    void numericQuiet() {
        EXPECT_EQ(send("ATZ\r"), "ATZ\r\r\nOK\r\n");
        EXPECT_EQ(send("ATE0V0\r"), "ATE0V0\r0\r");
    }
    // Numeric setup, dial the host and answer "ID=" with the logon.
    void loggedOn() {
        numericQuiet();
        ASSERT_EQ(send("ATDT5551234\r"), "1\r");
        ASSERT_EQ(send("\r"), "ID=");
        ASSERT_EQ(send("\x1bPG1\r"), "110 1.8\r\x06\r\x1b[p\r");
    }
    std::vector<Page> pages() const {
        std::vector<Page> out;
        for (const auto& e : events)
            if (e.kind == EventKind::PageAccepted && e.page) out.push_back(*e.page);
        return out;
    }
    bool sawEvent(EventKind kind) const {
        for (const auto& e : events)
            if (e.kind == kind) return true;
        return false;
    }

    Simulator sim;
    Micros now = 0;
    std::vector<Event> events;

private:
    std::string collect() {
        for (auto& e : sim.takeEvents()) events.push_back(std::move(e));
        return sim.takeOutput();
    }
};

}  // namespace pagersim::testing
