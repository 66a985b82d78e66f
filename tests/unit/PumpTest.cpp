/*
 * Checks the pass that the program's waits are built on, in virtual time. A pass lets time go by,
 * takes what elapsed since the previous pass off the run's countdown, and marks the run as timed
 * out when the countdown runs out or a stop is requested. The later tests cover how long a pass
 * may sleep, given the wake condition its caller states, and when it holds off for bytes still on
 * the line. The last ones cover WaitMs, which uses the same countdown.
 */
#include <gtest/gtest.h>

#include "link/session/Pump.h"
#include "link/session/WaitMs.h"
#include "support/LinkFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::LinkFixture;

/// A tool whose pump has seen the current tick, so the next pass counts only what follows.
struct Pumped : LinkFixture {
    Pumped() { Pump(tool); }
};

// However long the caller was away, one pass takes at most 100 ms off, so a stall of 5000 ms
// leaves 900 of 1000 and does not use up the wait.
TEST(Pump, APassCountsAtMost100Ms) {
    Pumped f;
    f.tool.run.timeoutMs = 1000;
    f.host.sleepMs(5000);
    Pump(f.tool);
    EXPECT_EQ(f.tool.run.timeoutMs, 900u);
    EXPECT_FALSE(f.tool.run.timedOut);
}

// Each pass takes 1 ms, so the third one runs out. The countdown then rests at 1 and not at 0,
// because 0 means no limit and would let a later wait run for ever.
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
    // This pass makes the high tick the last one seen. The countdown is still zero here, so the
    // jump to it costs nothing.
    Pump(f.tool);
    f.tool.run.timeoutMs = 1000;
    // Sixteen ticks up to the wrap and sixteen after it make 32 ms, as unsigned 32-bit subtraction
    // gives, which leaves 968.
    f.host.setTime(0x10);
    Pump(f.tool); // the pass itself takes 1 ms of virtual time
    EXPECT_EQ(f.tool.run.timeoutMs, 1000u - 0x20);
}

TEST(Pump, AStopDuringThePassIsSeenAtOnce) {
    Pumped f;
    f.tool.run.timeoutMs = 5000;
    // The stop falls into the millisecond that the pass itself takes, so it has to be noticed
    // after the sleep and not at the start of the next pass. A stop clears the countdown to 0,
    // unlike one that runs out.
    f.host.after(1, [&] { f.tool.run.requestStop(); });
    Pump(f.tool);
    EXPECT_TRUE(f.tool.run.timedOut);
    EXPECT_TRUE(f.tool.run.stopRequested);
    EXPECT_EQ(f.tool.run.timeoutMs, 0u);
}

/// A tool whose waits sleep as the program's do, and whose pump has seen the current tick.
struct Sleeping : LinkFixture {
    explicit Sleeping(std::uint16_t deviceType = 1) : LinkFixture(deviceType) {
        wakeOnlyWhenDue();
        Pump(tool, Wake::atOnce());
    }
};

// One pass with its wake condition, the virtual time it should take, and the countdown and
// timed-out mark it should leave.
struct PassCase {
    const char* what;
    std::uint32_t countdown;
    std::uint32_t beforeMs; ///< time the caller spent since the previous pass
    Wake wake;
    std::uint32_t slept;
    std::uint32_t countdownAfter;
    bool timedOut;
};

// Below 200 means 199, so from 1200 the sleep is 1001 ms. If 40 ms have passed already, 961
// remain. A stall of 5000 ms counts as 100, which leaves 1100 - 199 = 901.
TEST(Pump, APassSleepsUntilTheEarliestTimeItsWaitNamesAndCountsItInFull) {
    const PassCase cases[] = {
        {"the usual wait's end", 1200, 0, Wake::countdownBelow(200), 1001, 199, false},
        {"the time before the pass counts", 1200, 40, Wake::countdownBelow(200), 961, 199, false},
        {"a stall before it counts 100 at most", 1200, 5000, Wake::countdownBelow(200), 901, 199, false},
        {"the earlier of two", 1200, 0, Wake::countdownBelow(200).orAfter(30), 30, 1170, false},
        {"a later one does not delay the end", 1200, 0, Wake::countdownBelow(200).orAfter(5000), 1001, 199, false},
        {"only events: the countdown running out", 1200, 0, Wake::onEvent(), 1200, 1, true},
        {"no countdown: the wait's own time", 0, 0, Wake::after(500), 500, 0, false},
        {"at once", 1200, 0, Wake::atOnce(), 0, 1200, false},
        {"already below", 150, 0, Wake::countdownBelow(200), 0, 150, false},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.what);
        Sleeping f;
        // The pump measures from its previous pass, so this time is taken off the countdown
        // although the countdown is set after it.
        f.host.sleepMs(c.beforeMs);
        f.tool.run.timeoutMs = c.countdown;
        const std::uint32_t start = f.host.tickMs();
        Pump(f.tool, c.wake);
        EXPECT_EQ(f.host.tickMs() - start, c.slept);
        EXPECT_EQ(f.tool.run.timeoutMs, c.countdownAfter);
        EXPECT_EQ(f.tool.run.timedOut, c.timedOut);
    }
}

// The stop at 70 ms ends a sleep that would have lasted 4801 ms. The second pass names no wake
// condition and takes 1 ms, which brings the total to 71.
TEST(Pump, AnEventEndsTheSleepAndAPassThatStatesNothingTakesAMillisecond) {
    Sleeping f;
    f.tool.run.timeoutMs = 5000;
    f.host.after(70, [&] { f.tool.run.requestStop(); });
    const std::uint32_t start = f.host.tickMs();
    Pump(f.tool, Wake::countdownBelow(200));
    EXPECT_EQ(f.host.tickMs() - start, 70u);
    EXPECT_TRUE(f.tool.run.timedOut);

    Pump(f.tool);
    EXPECT_EQ(f.host.tickMs() - start, 71u);
    EXPECT_EQ(f.host.sleptForGood(), 0u);
}

// A pass returns at once while the port holds input, since no further event would announce those
// bytes and a sleep would delay them to the end of the wait. Three passes therefore read three
// bytes in no time.
TEST(Pump, InputAlreadyHeldIsNotSleptOverWhileTheWaitReadsIt) {
    Sleeping f;
    f.tool.run.timeoutMs = 1000;
    f.deviceSends(Bytes{'a', 'b', 'c'});
    f.host.sleepMs(5); // all three are held by the port now; nothing will announce them again
    Bytes read;
    const std::uint32_t start = f.host.tickMs();
    for (int i = 0; i < 3; ++i) {
        Pump(f.tool, Wake::countdownBelow(200));
        std::uint8_t b = 0;
        if (ReceiveByte(f.tool, b)) read.push_back(b); // one byte a pass, as some waits read
    }
    EXPECT_EQ(read, (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(f.host.tickMs() - start, 0u);

    // A wait that leaves input unread sleeps all the same: after one pass it has shown it.
    f.deviceSends(Bytes{'d'});
    f.host.sleepMs(5);
    Pump(f.tool, Wake::countdownBelow(200));
    // The pass before returned at once because of the unread byte. This one sleeps to the end,
    // down to 199, so a wait that ignores input does not spin.
    Pump(f.tool, Wake::countdownBelow(200));
    EXPECT_EQ(f.tool.run.timeoutMs, 199u);
}

struct HoldOffCase {
    const char* what;
    std::uint16_t type;
    std::uint16_t divisor; ///< of 115,200 bit/s
    char parity;
    std::size_t sent;      ///< bytes the tool has just written
    std::uint32_t needed;
    std::uint32_t countdown;
    bool frameUnderWay;
    std::uint32_t heldOffUs; ///< 0 for none
};

// The hold-off is the time of the bytes still being sent plus that of the bytes needed, each
// rounded down. At 115,200 bit/s with 10 bits a byte, 12 bytes take 1041 us and 4 take 347,
// together 1388. A parity bit makes it 11 bits: 1145 + 381 = 1526. At divisor 12, 300 bytes would
// take 312,500 us, so the limit of 20,000 applies. From a countdown of 201 to 199 there are 2 ms,
// hence 2,000.
TEST(Pump, AWaitThatNeedsSeveralBytesHoldsOffUntilTheLineCanHaveCarriedThem) {
    // Type 1 answers unframed, type 166 in CRC-checked frames.
    const HoldOffCase cases[] = {
        {"a 4-byte answer to a 12-byte request", 1, 1, 'N', 12, 4, 1200, false,
         12 * 10'000'000 / 115'200 + 4 * 10'000'000 / 115'200},
        {"nothing being sent: the answer's own bytes", 1, 1, 'N', 0, 4, 1200, false, 4 * 10'000'000 / 115'200},
        {"a framed family between frames", 166, 1, 'N', 12, 4, 1200, false,
         12 * 10'000'000 / 115'200 + 4 * 10'000'000 / 115'200},
        {"a parity bit makes each byte longer", 1, 1, 'E', 12, 4, 1200, false,
         12 * 11'000'000 / 115'200 + 4 * 11'000'000 / 115'200},
        {"one byte is awaited as an event", 1, 1, 'N', 12, 1, 1200, false, 0},
        {"a frame under way may hold what is missing", 166, 1, 'N', 0, 4, 1200, true, 0},
        {"never longer than a person would notice", 1, 12, 'N', 0, 300, 1200, false, 20'000},
        {"never past the countdown's end", 1, 1, 'N', 0, 100, 201, false, 2'000},
    };
    for (const HoldOffCase& c : cases) {
        SCOPED_TRACE(c.what);
        Sleeping f(c.type);
        f.open("COM1", c.divisor, c.parity);
        f.tool.serial.RSwrite(std::string(c.sent, 'x'));
        // One byte in the accumulator is enough to make a frame count as begun.
        if (c.frameUnderWay) f.tool.link.accumulator.append(0x00);
        Pump(f.tool, Wake::atOnce()); // the opening took time of its own
        f.tool.run.timeoutMs = c.countdown;
        Pump(f.tool, Wake::countdownBelow(200).needingBytes(c.needed));
        // Exactly one hold-off of this length is expected, or none at all when the case says 0.
        EXPECT_EQ(f.host.heldOff(), c.heldOffUs == 0 ? std::vector<std::uint32_t>{} : std::vector{c.heldOffUs});
    }
}

// One byte has been read and another is held by the port. Three are needed, but the one that is
// there is handed over first.
TEST(Pump, BytesAlreadyThereAreTakenWithoutAHoldOff) {
    Sleeping f;
    f.tool.run.timeoutMs = 1000;
    f.deviceSends(Bytes{'a', 'b'});
    f.host.sleepMs(5);
    std::uint8_t b = 0;
    ASSERT_TRUE(ReceiveByte(f.tool, b)); // the port holds the second one now
    Pump(f.tool, Wake::countdownBelow(200).needingBytes(3));
    EXPECT_TRUE(f.host.heldOff().empty());
}

struct WaitCase {
    std::uint32_t countdown;
    std::uint32_t ms;
    std::uint32_t countdownAfter;
};

class WaitMsCountdown : public ::testing::TestWithParam<WaitCase> {};

// WaitMs first lifts the countdown to at least the wait plus 120, so the wait cannot run it out.
// For 350 ms that is 470: a countdown of 469 is raised and ends at 120, while 1000 is left alone
// and ends at 650.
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

// The bytes arrive 50 ms into a wait of 200. Without draining they are still there to be read
// afterwards.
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
