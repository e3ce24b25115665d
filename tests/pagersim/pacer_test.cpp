// Output pacing on a clock the test computes: each byte reaches the far end
// when a UART's stop bit for it would have gone out.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "pacer.hpp"

namespace pagersim {
namespace {

// 2400 bit/s: ten bits take 4,166.7 us, rounded up.
constexpr int baud = 2400;
constexpr Micros T = 4'167;

struct Handover {
    Micros at;
    const char* bytes;
};

struct PacingCase {
    const char* name;
    std::vector<Handover> handovers;  // in time order
    std::vector<Micros> arrivals;     // of every byte, in order
};

void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }

// When each byte is written to the far end by an owner that writes what the
// pacer allows as soon as its next slot comes.
std::vector<Micros> arrivalsOf(const std::vector<Handover>& handovers) {
    Pacer pacer;
    std::vector<Micros> arrivals;
    std::size_t next = 0;
    while (next < handovers.size() || !pacer.empty()) {
        const std::optional<Micros> slot = pacer.nextSlot(baud);
        if (next < handovers.size() && (!slot || handovers[next].at <= *slot)) {
            pacer.push(handovers[next].bytes, handovers[next].at);
            ++next;
            continue;
        }
        const std::size_t n = pacer.allowance(*slot, baud);
        if (n == 0) break;  // a slot that lets nothing go would never end
        arrivals.insert(arrivals.end(), n, *slot);
        pacer.written(n, baud);
    }
    return arrivals;
}

class OutputPacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(OutputPacing, ArrivesWhenTheStopBitIsOut) { EXPECT_EQ(arrivalsOf(GetParam().handovers), GetParam().arrivals); }

INSTANTIATE_TEST_SUITE_P(
    Line, OutputPacing,
    ::testing::Values(PacingCase{"OneByteOnAnIdleLine", {{1'000'000, "A"}}, {1'000'000 + T}},
                      PacingCase{"ABurstGoesBackToBack", {{1'000'000, "\x06\r"}}, {1'000'000 + T, 1'000'000 + 2 * T}},
                      PacingCase{"AByteHandedOverMidCharacterWaitsForTheStopBit",
                                 {{1'000'000, "A"}, {1'002'000, "B"}},
                                 {1'000'000 + T, 1'000'000 + 2 * T}},
                      PacingCase{"AByteHandedOverAfterTheStopBitStartsAfresh",
                                 {{1'000'000, "A"}, {1'000'000 + T + 10, "B"}},
                                 {1'000'000 + T, 1'000'000 + 2 * T + 10}},
                      PacingCase{"AnIdleLineBanksNoTimeForABurst",
                                 {{1'000'000, "A"}, {2'000'000, "BC"}},
                                 {1'000'000 + T, 2'000'000 + T, 2'000'000 + 2 * T}}));

TEST(OutputPacingTest, AWakeUpPastSeveralStopBitsLetsThemAllGoAndKeepsThePace) {
    Pacer pacer;
    pacer.push("ABCD", 1'000'000);
    EXPECT_EQ(pacer.allowance(1'000'000 + T - 1, baud), 0u);
    EXPECT_EQ(pacer.allowance(1'000'000 + 2 * T + 100, baud), 2u);
    pacer.written(2, baud);
    EXPECT_EQ(pacer.queued(), "CD");
    // Late writes do not hold back the bytes behind them.
    EXPECT_EQ(pacer.nextSlot(baud), 1'000'000 + 3 * T);
}

TEST(OutputPacingTest, TheCharacterTimeIsNeverShorterThanTheLinesTenBits) {
    for (const int speed : {300, 1200, 2400, 9600, 19200, 38400}) {
        SCOPED_TRACE(speed);
        EXPECT_GE(Pacer::characterTime(speed) * speed, 10'000'000);
        EXPECT_LT((Pacer::characterTime(speed) - 1) * speed, 10'000'000);
    }
}

TEST(OutputPacingTest, UnpacedLetsEverythingGo) {
    Pacer pacer;
    EXPECT_EQ(pacer.allowance(0, 0), 0u);
    EXPECT_FALSE(pacer.nextSlot(0).has_value());
    pacer.push("HELLO", 0);
    EXPECT_EQ(pacer.allowance(0, 0), 5u);
    pacer.written(5, 0);
    EXPECT_TRUE(pacer.empty());
}

TEST(OutputPacingTest, BytesClearedWhenTheLineDropsNeverArriveNorDelayTheNextOnes) {
    Pacer pacer;
    pacer.push("ATZ", 0);
    pacer.clear();
    EXPECT_TRUE(pacer.empty());
    EXPECT_FALSE(pacer.nextSlot(baud).has_value());
    pacer.push("OK", 10 * T);
    EXPECT_EQ(pacer.allowance(12 * T, baud), 2u);
    EXPECT_EQ(pacer.allowance(12 * T - 1, baud), 1u);
}

}  // namespace
}  // namespace pagersim
