#include <gtest/gtest.h>

#include "link/session/Pump.h"
#include "link/session/WaitMs.h"
#include "support/LinkFixture.h"

namespace isp {
namespace {

using test::Bytes;
using test::LinkFixture;

/// A tool whose pump has seen the current tick, so the next pass counts only what follows.
struct Pumped : LinkFixture {
    Pumped() { Pump(tool); }
};

TEST(Pump, APassCountsAtMost100Ms) {
    Pumped f;
    f.tool.run.timeoutMs = 1000;
    f.host.sleepMs(5000);
    Pump(f.tool);
    EXPECT_EQ(f.tool.run.timeoutMs, 900u);
    EXPECT_FALSE(f.tool.run.timedOut);
}

TEST(Pump, ACountdownThatRunsOutStaysArmedAtOne) {
    Pumped f;
    f.tool.run.timeoutMs = 3;
    for (int i = 0; i < 3; ++i) Pump(f.tool);
    EXPECT_TRUE(f.tool.run.timedOut);
    EXPECT_EQ(f.tool.run.timeoutMs, 1u);
    f.tool.run.timedOut = false;
    Pump(f.tool);
    EXPECT_TRUE(f.tool.run.timedOut) << "the next pass runs out again";
    EXPECT_EQ(f.tool.run.timeoutMs, 1u);
}

TEST(Pump, ACountdownOfZeroIsNoLimit) {
    Pumped f;
    for (int i = 0; i < 100; ++i) {
        f.host.sleepMs(1000);
        Pump(f.tool);
    }
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_EQ(f.tool.run.timeoutMs, 0u);
}

TEST(Pump, TheTickWrappingAroundCountsTheTimeBetween) {
    Pumped f;
    f.host.setTime(0xFFFF'FFF0u);
    Pump(f.tool);
    f.tool.run.timeoutMs = 1000;
    f.host.setTime(0x10);
    Pump(f.tool); // the pass itself takes 1 ms of virtual time
    EXPECT_EQ(f.tool.run.timeoutMs, 1000u - 0x20);
}

TEST(Pump, AStopDuringThePassIsSeenAtOnce) {
    Pumped f;
    f.tool.run.timeoutMs = 5000;
    f.host.after(1, [&] { f.tool.run.requestStop(); });
    Pump(f.tool);
    EXPECT_TRUE(f.tool.run.timedOut);
    EXPECT_TRUE(f.tool.run.stopRequested);
    EXPECT_EQ(f.tool.run.timeoutMs, 0u);
}

struct WaitCase {
    std::uint32_t countdown;
    std::uint32_t ms;
    std::uint32_t countdownAfter;
};

class WaitMsCountdown : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitMsCountdown, RaisesTheCountdownAboveTheWaitAndLowersItByTheWait) {
    const WaitCase c = GetParam();
    Pumped f;
    f.tool.run.timeoutMs = c.countdown;
    const std::uint32_t start = f.host.tickMs();
    WaitMs(f.tool, c.ms, false);
    EXPECT_EQ(f.host.tickMs() - start, c.ms);
    EXPECT_EQ(f.tool.run.timeoutMs, c.countdownAfter);
    EXPECT_FALSE(f.tool.run.timedOut);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitMsCountdown,
                         ::testing::Values(WaitCase{100, 350, 120},   // raised to 470 first
                                           WaitCase{0, 350, 120},     // no countdown: one is started
                                           WaitCase{469, 350, 120},   // just below the head room
                                           WaitCase{470, 350, 120},   // enough already
                                           WaitCase{1000, 350, 650})); // a caller's longer countdown goes on

TEST(WaitMs, DrainingDropsTheBytesThatArriveMeanwhile) {
    for (bool drain : {false, true}) {
        Pumped f;
        f.host.after(50, [&] { f.deviceSends(Bytes{'-', '-', '-'}); });
        WaitMs(f.tool, 200, drain);
        const Bytes left = f.receive(10);
        EXPECT_EQ(left.size(), drain ? 0u : 3u) << "drain " << drain;
    }
}

} // namespace
} // namespace isp
