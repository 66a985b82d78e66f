/*
 * Checks when the keep-alive speaks on an idle line and that it leaves other traffic alone. The
 * tests call KeepAliveTick themselves, so time is counted in ticks, and a tick counts as spoken if
 * the host's writes grew during it. KeepAliveStart has to come first; after that a sent command
 * restarts the idle count, and KeepAliveStop ends it.
 */
#include <gtest/gtest.h>

#include "link/session/KeepAlive.h"
#include "link/session/SendCommand.h"
#include "support/LinkFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::LinkFixture;

/// The ticks (counted from 1) at which the keep-alive wrote to the line.
std::vector<int> spokenAt(LinkFixture& f, int ticks, const std::function<void(int)>& beforeTick = {}) {
    std::vector<int> at;
    for (int tick = 1; tick <= ticks; ++tick) {
        // Runs before the writes are counted, so a command sent from here is not mistaken for the
        // keep-alive.
        if (beforeTick) beforeTick(tick);
        const std::size_t writes = f.line.host().writes().size();
        KeepAliveTick(f.tool);
        if (f.line.host().writes().size() != writes) at.push_back(tick);
    }
    return at;
}

struct IdleCase {
    std::uint16_t type;
    std::vector<int> spoken;
};

class KeepAliveIdle : public ::testing::TestWithParam<IdleCase> {};

TEST_P(KeepAliveIdle, SpeaksAfterTheIdleLimitThenAtTheRestartInterval) {
    const IdleCase c = GetParam();
    LinkFixture f(c.type);
    KeepAliveStart(f.tool);
    EXPECT_EQ(spokenAt(f, c.spoken.back()), c.spoken);
}

// The first limit and the later interval are separate values. Types 166 and 168 wait 600 ticks and
// then speak every 50, while for the other types here both are 45.
INSTANTIATE_TEST_SUITE_P(Cases, KeepAliveIdle,
                         ::testing::Values(IdleCase{1, {45, 90, 135}}, IdleCase{165, {45, 90, 135}},
                                           IdleCase{166, {600, 650, 700}}, IdleCase{168, {600, 650, 700}},
                                           IdleCase{169, {45, 90, 135}}));

TEST(KeepAlive, SpeaksAsTheCommandY) {
    LinkFixture f(166);
    KeepAliveStart(f.tool);
    spokenAt(f, 600);
    LinkFixture expected(166);
    SendCommand(expected.tool, Bytes{'Y'}, 0);
    EXPECT_EQ(f.writes().back(), expected.writes().back());
}

TEST(KeepAlive, EveryCommandRestartsTheIdleTime) {
    LinkFixture f(1);
    KeepAliveStart(f.tool);
    // The command goes out just before tick 30, so tick 30 is already the first idle one and the
    // 45th is tick 74. The next would be 119, beyond the 100 ticks run.
    const auto at = spokenAt(f, 100, [&](int tick) {
        if (tick == 30) SendCommand(f.tool, Bytes{0x57}, 0);
    });
    EXPECT_EQ(at, (std::vector<int>{74}));
}

TEST(KeepAlive, StaysSilentUntilStartedAndAfterStop) {
    LinkFixture f(1);
    EXPECT_TRUE(spokenAt(f, 200).empty());
    KeepAliveStart(f.tool);
    spokenAt(f, 20);
    KeepAliveStop(f.tool);
    EXPECT_TRUE(spokenAt(f, 200).empty());
    SendCommand(f.tool, Bytes{0x57}, 0);
    EXPECT_EQ(f.tool.link.idleTicks, 0) << "a command does not start it";
}

TEST(KeepAlive, DrainsTheRepliesAndLeavesAnInterruptedWaitItsCountdown) {
    LinkFixture f(1);
    f.line.device().onReceive = [&](std::uint8_t b, const sim::LineSettings&) {
        if (b == 0x69) f.line.device().send("+");
    };
    KeepAliveStart(f.tool);
    // Plays a wait that is under way when the keep-alive speaks at tick 45. Reading the answer
    // needs a wait of its own, which must not use up or replace this countdown.
    f.tool.run.timeoutMs = 3000;
    spokenAt(f, 45);
    EXPECT_EQ(f.tool.run.timeoutMs, 3000u);
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_TRUE(f.receive(20).empty()) << "the answer to the keep-alive was drained";
}

} // namespace
} // namespace isp
