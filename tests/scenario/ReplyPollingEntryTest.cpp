// The entries that ask the boot loader's ISP module "Y" until it gave the same reply three
// times in a row: the panels on a tester bus and the tester 179, and the keypads with their
// poll limit in the second pass. Replies are scripted per poll; a reply of the wrong length
// restarts the device through its reset routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "link/FrameKind.h"
#include "programming/entry/EnterBootLoader.h"
#include "programming/entry/ReplyPollingEntry.h"
#include "sim/ReplyFrames.h"
#include "support/EntryFixture.h"
#include "support/ProgrammingFixture.h"
#include "support/ScriptedLoader.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint8_t kAsk = 'Y';

std::size_t replyLength(std::uint16_t type) {
    if (type == 179) return 7;
    return type <= 168 ? 9 : 11;
}

/// A boot loader that answers the n-th "Y" with the n-th scripted reply (nothing once they
/// ran out, or for an empty one), framed as its family frames replies.
struct PollingFixture : EntryFixture {
    explicit PollingFixture(std::uint16_t type)
        : EntryFixture(type), loader(line.device(), tool.settings.link.scramblerStep, frameKindOfMapped(type)) {
        tool.link.markerFlag = true; // as every run starts
        tool.console.AMadd("Starting ISP mode");
        // An entry that never ends is a failure, not a hang.
        host.after(60 * 60 * 1000, [this] { tool.run.requestStop(); });
        loader.answer = [this, type](const HeardCommand& c) -> Bytes {
            if (c.payload != Bytes{kAsk} || replies.empty()) return {};
            Bytes reply = replies.front();
            replies.pop_front();
            if (reply.empty() || type == 179) return reply;
            // The panels and keypads start their data with the code of the command answered.
            reply.insert(reply.begin(), kAsk);
            return reply;
        };
    }

    /// A reply of the family's length (`shorter` bytes less) made of `tag`.
    [[nodiscard]] Bytes reply(char tag, std::size_t shorter = 0) const {
        return Bytes(replyLength(tool.run.deviceType) - shorter, static_cast<std::uint8_t>(tag));
    }
    /// Replies of the family's length, one per tag ('-': no reply at all).
    void script(const std::string& tags) {
        for (char t : tags) replies.push_back(t == '-' ? Bytes{} : reply(t));
    }
    [[nodiscard]] std::size_t polls() const { return loader.commandsStartingWith(kAsk).size(); }
    [[nodiscard]] bool wrote(const Bytes& bytes) const {
        const Bytes all = wire.all();
        return std::search(all.begin(), all.end(), bytes.begin(), bytes.end()) != all.end();
    }

    ScriptedLoader loader;
    std::deque<Bytes> replies;
};

struct PollCase {
    std::uint16_t type;
    std::string replies; ///< one tag per poll, '-' for none
    std::size_t polls;   ///< polls until three equal replies in a row came
};

class ReplyPolling : public testing::TestWithParam<PollCase> {};

TEST_P(ReplyPolling, EndsAfterThreeEqualRepliesInARow) {
    const PollCase& c = GetParam();
    PollingFixture f(c.type);
    f.script(c.replies);

    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);

    EXPECT_EQ(f.polls(), c.polls);
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_EQ(f.tool.console.LastStatus(), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Families, ReplyPolling,
    testing::Values(PollCase{166, "AAA", 3}, PollCase{166, "ABBB", 4}, PollCase{168, "AABAAA", 6},
                    PollCase{179, "AAA", 3}, PollCase{179, "ABABBB", 6},
                    PollCase{208, "AAA", 3}, PollCase{208, "AABBB", 5}, PollCase{238, "--A-AAA", 7}),
    [](const testing::TestParamInfo<PollCase>& info) {
        std::string name = "Type" + std::to_string(info.param.type) + "_";
        for (char t : info.param.replies) name += t == '-' ? 'x' : t;
        return name;
    });

TEST(ReplyPollingReset, AShortReplyFromAPanelAsksItsTesterBusAndTheCountStartsAgain) {
    PollingFixture f(166);
    f.replies = {f.reply('A', 1), f.reply('A'), f.reply('A'), f.reply('A')};

    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::Entered);

    // The bus query went out unmarked, once: this scripted loader is no bus, so nothing more.
    EXPECT_TRUE(f.wrote(sim::crc32Reply(f.tool.settings.entry.testerBusQuery, false, 0)));
    EXPECT_EQ(f.polls(), 4u);
    EXPECT_TRUE(f.tool.link.markerFlag);
}

TEST(ReplyPollingReset, ATesterThatDoesNotComeBackAfterItsResetEndsTheEntry) {
    PollingFixture f(179);
    f.replies = {f.reply('A', 2)};

    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::TimedOut);

    EXPECT_TRUE(f.wrote(f.tool.settings.entry.testerReset));
    EXPECT_TRUE(f.tool.run.timedOut);
    EXPECT_FALSE(f.tool.run.stopRequested);
    EXPECT_EQ(f.polls(), 1u);
}

TEST(ReplyPollingUnattended, APanelThatNeverAnswersEndsOnlyAnAutomaticRunWith3) {
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "with an operator");
        PollingFixture f(166);
        f.tool.run.autoMode = automatic;
        ConsoleTranscript transcript;
        f.tool.console.attach(transcript);
        constexpr std::uint32_t kStopAtMs = 120'000;
        f.host.after(kStopAtMs, [&f] { f.tool.run.requestStop(); });

        EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::TimedOut);

        // A poll and the tester bus's query that follows take about a second.
        const std::string line = "No steady answer of the ISP module to \"Y\" in 30 s";
        EXPECT_EQ(transcript.count(line), automatic ? 1u : 0u);
        if (automatic) {
            EXPECT_LT(f.polls(), 40u);
            EXPECT_EQ(f.tool.run.exitCode & 0xFF, 3u);
        } else {
            EXPECT_GT(f.polls(), 100u);
        }
        f.tool.console.detach(transcript);
    }
}

struct LimitCase {
    bool secondPass;
    unsigned silentPolls; ///< polls before the keypad answers three times alike
    bool entered;
    std::size_t polls;
};

class CountedPollingLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(CountedPollingLimit, OnlyTheSecondPassGivesUpAfter150Polls) {
    const LimitCase& c = GetParam();
    PollingFixture f(208);
    f.tool.run.pass.secondPass = c.secondPass;
    f.script(std::string(c.silentPolls, '-') + "AAA");
    ConsoleTranscript transcript;
    f.tool.console.attach(transcript);

    const EntryOutcome outcome = EnterBootLoader(f.tool);

    EXPECT_EQ(outcome, c.entered ? EntryOutcome::Entered : EntryOutcome::TimedOut);
    EXPECT_EQ(f.tool.run.timedOut, !c.entered);
    EXPECT_FALSE(f.tool.run.stopRequested);
    EXPECT_EQ(f.polls(), c.polls);
    ASSERT_FALSE(transcript.lines.empty());
    EXPECT_EQ(transcript.lines.back().text.substr(0, 30),
              c.secondPass ? "Waiting for end of programming" : "Power off and next power on th");
    f.tool.console.detach(transcript);
}

INSTANTIATE_TEST_SUITE_P(Passes, CountedPollingLimit,
                         testing::Values(LimitCase{true, 147, true, 150}, LimitCase{true, 148, false, 150},
                                         LimitCase{true, 400, false, 150}, LimitCase{false, 400, true, 403}),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.secondPass ? "SecondPass" : "FirstPass") + "Silent" +
                                    std::to_string(info.param.silentPolls);
                         });

class PollingStop : public testing::TestWithParam<std::uint16_t> {};

TEST_P(PollingStop, AStopEndsTheEntryOfASilentDevice) {
    PollingFixture f(GetParam());
    const std::uint32_t start = f.host.tickMs();
    f.host.after(5'000, [&f] { f.tool.run.requestStop(); });

    EXPECT_EQ(EnterBootLoader(f.tool), EntryOutcome::TimedOut);

    EXPECT_TRUE(f.tool.run.stopRequested);
    EXPECT_LT(f.host.tickMs() - start, 7'000u);
    EXPECT_GT(f.polls(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Families, PollingStop, testing::Values(166, 179, 208));

} // namespace
} // namespace isp::test
