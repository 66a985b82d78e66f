// The sealed-wake entry against a device that does not answer: what goes on the line, how the
// failure is reported, and the limits of the announcement under restart entry.
#include <gtest/gtest.h>

#include "programming/entry/SealedWakeEntry.h"
#include "support/EntryFixture.h"
#include "support/ProgrammingFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;

TEST(SealedWakeEntry, AnUnansweredWakeEndsTimedOutAndSaysWhatToCheck) {
    test::EntryFixture f(146);
    test::ConsoleTranscript transcript;
    f.tool.console.attach(transcript);
    f.tool.console.AMadd("Starting ISP mode");
    const std::uint32_t start = f.host.tickMs();

    EXPECT_EQ(SealedWakeEntry(f.tool), EntryOutcome::TimedOut);

    EXPECT_TRUE(f.tool.run.timedOut);
    ASSERT_GE(transcript.lines.size(), 2u);
    EXPECT_EQ(transcript.lines[0].status, "no answer");
    EXPECT_NE(transcript.lines.back().text.find("[sealed]"), std::string::npos) << transcript.lines.back().text;
    f.tool.console.detach(transcript);
    ASSERT_EQ(f.wire.opens.size(), 1u);
    EXPECT_EQ(f.wire.opens[0].baud, 19200u);
    // The preamble, then one packet of the 5-byte wake-up: four FF, 80 05, a 16-byte body.
    const Bytes all = f.wire.all();
    ASSERT_EQ(all.size(), 8u + 22u);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 14), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                           0xFF, 0xFF, 0xFF, 0x80, 0x05}));
    // Drain, preamble pause and the answer's countdown (whose first pump counts some of the
    // time before it); no announcement is awaited after it.
    const std::uint32_t took = f.host.tickMs() - start;
    EXPECT_GE(took, 125u + 200u + 1100u);
    EXPECT_LT(took, 125u + 200u + 1400u);
}

TEST(SealedWakeEntry, UnderRestartEntryTheAnnouncementHasALimitOnlyInTheSecondPass) {
    for (const bool secondPass : {false, true}) {
        SCOPED_TRACE(secondPass);
        test::EntryFixture f(146);
        f.tool.run.entry.restartEntry = true;
        f.tool.run.pass.secondPass = secondPass;
        f.host.after(60'000, [&f] { f.tool.run.requestStop(); });
        const std::uint32_t start = f.host.tickMs();

        EXPECT_EQ(SealedWakeEntry(f.tool), EntryOutcome::TimedOut);

        EXPECT_EQ(f.tool.run.stopRequested, !secondPass);
        const std::uint32_t took = f.host.tickMs() - start;
        if (secondPass) {
            EXPECT_GE(took, 6000u);
            EXPECT_LT(took, 6200u);
        }
        EXPECT_TRUE(f.wire.all().empty());
        EXPECT_EQ(f.portBaud(), 115200u);
    }
}

} // namespace
} // namespace isp
