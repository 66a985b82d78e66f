/*
 * Checks the order of port openings and the exact bytes sent while GsmEntry and MultiSpeedEntry
 * try to reach a boot loader at several speeds. Each attempt opens the port, sends preamble,
 * phrase and speed setting, and listens for an answer; run.timedOut tells afterwards whether the
 * entry failed. With restartEntry set, both routines send nothing and only listen. The fixture
 * records openings and writes, and the tests compare those records.
 */
#include <gtest/gtest.h>

#include <vector>

#include "programming/entry/GsmEntry.h"
#include "programming/entry/MultiSpeedEntry.h"
#include "support/EntryFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::EntryFixture;

// Only speed and parity are compared; opensOf leaves out whatever else the recorder keeps about an
// opening.
struct Open {
    std::uint32_t baud;
    SerialParity parity;
    friend bool operator==(const Open&, const Open&) = default;
};

std::vector<Open> opensOf(const EntryFixture& f) {
    std::vector<Open> out;
    for (const auto& o : f.wire.opens) out.push_back({o.baud, o.parity});
    return out;
}

constexpr auto N = SerialParity::None;
constexpr auto E = SerialParity::Even;

struct SilentCase {
    const char* name;
    bool speedByteMode;
    std::vector<Open> opens;
    std::vector<std::uint8_t> lastBytes; ///< what each attempt ends with
};

// A device that never answers gets every attempt, then the entry fails.
TEST(GsmEntry, ASilentDeviceGetsSixAttemptsAndTheEntryFails) {
    // In the speed byte case, attempts 1 and 4 use factor 0 and listen at the speed they sent at.
    // The other four each open a sending speed and then 19200. Attempt 4 finds the port already at
    // 19200, so the total is 1 + 2 + 2 + 0 + 2 + 2 = 9 openings.
    const std::vector<SilentCase> cases = {
        {"speed word", false,
         {{19200, N}, {9600, N}, {4800, N}, {19200, N}, {9600, N}, {4800, N}},
         {0x86, 0x86, 0x86, 0x86, 0x86, 0x86}},
        // The boot loader answers at 19200 whatever the factor; factor 0 is already there, and
        // a port already open at 19200 stays open.
        {"speed byte", true,
         {{19200, N}, {9600, N}, {19200, N}, {4800, N}, {19200, N}, {9600, N}, {19200, N}, {4800, N}, {19200, N}},
         {0, 3, 3, 0, 12, 12}},
    };
    const std::vector<std::uint8_t> phrase(16, 'G');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EntryFixture f(29);
        GsmEntry(f.tool, phrase, c.speedByteMode);
        EXPECT_TRUE(f.tool.run.timedOut);
        EXPECT_EQ(opensOf(f), c.opens);
        const test::Bytes all = f.wire.all();
        // Preamble, phrase, setting: each attempt is a whole request.
        const std::size_t each = 8 + 16 + (c.speedByteMode ? 1 : 2);
        // A request is 8 + 16 + 2 = 26 bytes with a speed word and 25 with a speed byte, so six
        // attempts give 156 or 150. The last byte of attempt i sits at (i + 1) * each - 1.
        ASSERT_EQ(all.size(), 6 * each);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(all[(i + 1) * each - 1], c.lastBytes[i]) << "attempt " << i;
    }
}

TEST(GsmEntry, UnderRestartEntryItSendsNothingAndWaitsAt19200WithoutLimit) {
    EntryFixture f(12);
    f.tool.run.entry.restartEntry = true;
    f.deviceSends("?", 19200, 600'000); // the operator takes ten minutes
    GsmEntry(f.tool, std::vector<std::uint8_t>(16, 'G'), false);
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_TRUE(f.wire.writes.empty());
    EXPECT_EQ(opensOf(f), (std::vector<Open>{{19200, N}}));
    EXPECT_GE(f.host.tickMs(), 600'000u);
}

TEST(GsmEntry, TheSpeedWordOfTheAnsweredAttemptIsKept) {
    EntryFixture f(40);
    // The device listens at 9600: the second attempt, word 0x8631.
    f.answerAfter({0x31, 0x86}, "?", 9600);
    GsmEntry(f.tool, std::vector<std::uint8_t>(16, 'G'), false);
    EXPECT_FALSE(f.tool.run.timedOut);
    // The word goes out low byte first, so 31 86 on the wire is kept as 0x8631.
    EXPECT_EQ(f.tool.run.speedWord, 0x8631);
    EXPECT_EQ(f.wire.opens.size(), 2u);
}

TEST(MultiSpeedEntry, EvenParityAttemptsListenWithoutParityAndAllFailingTimesOut) {
    EntryFixture f(92);
    // The first number divides 115200: 6 gives 19200 and 24 gives 4800. Each attempt sends with
    // even parity and then opens the port again without parity to listen, hence four openings for
    // two attempts.
    const SpeedAttempt attempts[] = {{6, 'E', {0xC9, 0x00}}, {24, 'E', {0xDB, 0x00}}};
    MultiSpeedEntry(f.tool, std::vector<std::uint8_t>(16, 'M'), 24, attempts);
    EXPECT_TRUE(f.tool.run.timedOut);
    EXPECT_EQ(opensOf(f), (std::vector<Open>{{19200, E}, {19200, N}, {4800, E}, {4800, N}}));
    const test::Bytes all = f.wire.all();
    ASSERT_EQ(all.size(), 2u * (8 + 16 + 2));
    EXPECT_EQ(all[8 + 16], 0xC9);
    EXPECT_EQ(all.back(), 0x00);
}

TEST(MultiSpeedEntry, UnderRestartEntryFullAutoGivesUpAfterFiveSeconds) {
    for (const bool fullAuto : {false, true}) {
        SCOPED_TRACE(fullAuto ? "fullAuto" : "attended");
        EntryFixture f(21);
        f.tool.run.entry.restartEntry = true;
        f.tool.run.commandLine.fullAuto = fullAuto;
        // The answer comes after 5.5 s, just too late for the fullAuto run but still in time for
        // the attended one.
        f.deviceSends("?", 4800, 5'500);
        const SpeedAttempt attempts[] = {{24, 'N', {0xDB, 0x00}}};
        MultiSpeedEntry(f.tool, std::vector<std::uint8_t>(16, 'M'), 24, attempts);
        EXPECT_EQ(f.tool.run.timedOut, fullAuto);
        EXPECT_TRUE(f.wire.writes.empty());
        EXPECT_EQ(opensOf(f), (std::vector<Open>{{4800, N}}));
    }
}

} // namespace
} // namespace isp
