// Whole bus runs ("isp 1 AUTO") against a simulated panel bus in virtual time: the scan, the
// choice, the group update of the families updated together, and the summary.
#include <gtest/gtest.h>

#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"
#include "programming/bus/ExpanderScan.h"
#include "support/BusRun.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint8_t kErase = 0x8B;
constexpr std::uint8_t kPrepare = 0xF1;

struct Firmware {
    Bytes old190 = expanderImage(190, "1.00", 8, 21);
    Bytes new190 = expanderImage(190, "1.05", 8, 11);
    Bytes old217 = expanderImage(217, "1.00", 8, 22);
    Bytes new217 = expanderImage(217, "1.05", 8, 12);
};

TEST(BusRun, TwoTypesAreUpdatedInTwoPassesAndMissedBlocksAreAskedForAgain) {
    const Firmware fw;
    auto missing = expanderAt(190, 4, fw.old190, {fw.new190});
    missing.missedBlocks = {2, 5};
    BusRun r({fw.new190, fw.new217}, {
                                         expanderAt(190, 3, fw.old190, {fw.new190}),
                                         missing,
                                         expanderAt(217, 9, fw.old217, {fw.new217}),
                                         expanderAt(190, 10, fw.new190, {fw.new190}),
                                     });
    r.op.okAsTicked();
    const std::uint32_t code = r.run();
    EXPECT_EQ(code & 0xFF, 6u) << r.console();

    for (const std::size_t i : {0, 1}) EXPECT_TRUE(r.bus.at(i).holds(fw.new190)) << i;
    EXPECT_TRUE(r.bus.at(2).holds(fw.new217));
    // Already current: left alone, not even prepared.
    EXPECT_EQ(r.bus.at(3).counters().preparations, 0u);
    EXPECT_EQ(r.bus.at(3).counters().erases, 0u);
    // One erase per type; the expander that missed two blocks asked for exactly those again.
    EXPECT_EQ(r.heardWith(kErase).size(), 2u);
    EXPECT_EQ(r.bus.at(1).counters().blocksAskedAgain, (std::vector<std::uint32_t>{2, 5}));
    EXPECT_TRUE(r.bus.at(0).counters().blocksAskedAgain.empty());
    // Eight blocks of each image and the two asked again: every block went out once to all.
    EXPECT_EQ(r.heardWith(0x83).size(), 8u + 2u + 8u);
    EXPECT_EQ(r.heardWith(kPrepare).size(), 3u);

    EXPECT_TRUE(r.messages(MessageKind::Error).empty());
    const auto info = r.messages(MessageKind::Information);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_NE(info[0].find("0x0003: Bus module BM-190 - updated\r\n"), std::string::npos) << info[0];
    EXPECT_NE(info[0].find("0x0009: Bus module BM-217 - updated\r\n"), std::string::npos) << info[0];
    EXPECT_EQ(info[0].find("0x000A"), std::string::npos);
}

TEST(BusRun, AnExpanderWithAWrongTagAfterTheRestartFailsAloneAndTheRunEndsWith4) {
    const Firmware fw;
    auto faulty = expanderAt(190, 6, fw.old190, {fw.new190});
    faulty.badFlashBlocks = {3};
    BusRun r({fw.new190}, {expanderAt(190, 5, fw.old190, {fw.new190}), faulty});
    r.op.okAsTicked();
    const std::uint32_t code = r.run();
    EXPECT_EQ(code & 0xFF, 4u) << r.console();
    EXPECT_TRUE(r.bus.at(0).holds(fw.new190));
    EXPECT_EQ(r.messages(MessageKind::Error), std::vector<std::string>{"0x0006: Bus module BM-190 - error, not updated\r\n"});
    EXPECT_EQ(r.messages(MessageKind::Information), std::vector<std::string>{"0x0005: Bus module BM-190 - updated\r\n"});
}

TEST(BusRun, AnExpanderThatNeverTakesABlockEndsOnlyAnAutomaticGroupUpdateAs4) {
    const Firmware fw;
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "AUTO" : "with an operator");
        auto deaf = expanderAt(190, 6, fw.old190, {fw.new190});
        deaf.deafBlocks = {3};
        BusRun r({fw.new190}, {expanderAt(190, 5, fw.old190, {fw.new190}), deaf},
                 automatic ? std::vector<std::string>{"1", "AUTO"} : std::vector<std::string>{"1"});
        r.op.okAsTicked();
        constexpr std::uint32_t kStopAtMs = 600'000;
        r.host.after(kStopAtMs, [&r] { r.tool.run.requestStop(); });

        const std::uint32_t code = r.run();

        // It keeps asking for block 3: with an operator, until the stop.
        EXPECT_GT(r.bus.at(1).counters().blocksMissed, 10u);
        EXPECT_EQ(r.host.tickMs() < kStopAtMs, automatic) << r.console();
        const std::string line =
            "No progress of the expanders taking the blocks they ask for in 30 s";
        EXPECT_EQ(r.transcript.count(line), automatic ? 1u : 0u) << r.console();
        if (automatic) {
            EXPECT_EQ(code & 0xFF, 4u);
        }
        EXPECT_FALSE(r.bus.at(1).holds(fw.new190));
    }
}

TEST(BusRun, StopDuringTheScanEndsTheRunWithoutSummary) {
    const Firmware fw;
    BusRun r({fw.new190}, {expanderAt(190, 5, fw.old190, {fw.new190})});
    r.host.after(1'000, [&r] { r.tool.run.requestStop(); });
    const std::uint32_t code = r.run();
    EXPECT_EQ(code & 0xFF, 3u) << r.console();
    EXPECT_TRUE(r.op.messages.empty());
    EXPECT_TRUE(r.op.checkLists.empty());
    EXPECT_TRUE(r.heardWith(kPrepare).empty());
}

TEST(BusRun, TheConverterReachableOverUsbTooTakesThePortOfTheCommandLine) {
    // Type 159 is offered the port dialog with a USB choice, but only when no port is chosen:
    // "isp 1 AUTO" has one, and nobody would be there to answer.
    const Bytes old159 = expanderImage(159, "1.00", 8, 23);
    const Bytes new159 = expanderImage(159, "1.05", 8, 13);
    BusRun r({new159}, {expanderAt(159, 3, old159, {new159}), expanderAt(159, 8, old159, {new159})});
    r.op.okAsTicked();
    const std::uint32_t code = r.run();
    EXPECT_TRUE(r.op.choices.empty()) << r.op.choices.front().caption;
    EXPECT_EQ(code & 0xFF, 6u) << r.console();
    EXPECT_EQ(r.tool.run.serialChosen, 2);
    EXPECT_TRUE(r.bus.holds(0, new159));
    EXPECT_TRUE(r.bus.holds(1, new159));
}

TEST(BusRun, OkWithNothingTickedAsksAgainAndCancelEndsTheRun) {
    const Firmware fw;
    // With an operator: an unattended run would not ask (below).
    BusRun r({fw.new190}, {expanderAt(190, 5, fw.new190, {fw.new190})}, {"1"});
    r.op.okAsTicked(); // it runs the carried version: nothing ticked
    r.op.cancelCheckList();
    const std::uint32_t code = r.run();
    EXPECT_EQ(code & 0xFF, 3u) << r.console();
    EXPECT_EQ(r.op.checkLists.size(), 2u);
    EXPECT_TRUE(r.heardWith(kPrepare).empty());
    EXPECT_TRUE(r.op.messages.empty());
}

TEST(BusRun, AnUnattendedRunOnABusWhoseExpandersAreAllCurrentAsksNothingAndEndsAsTheSame) {
    const Firmware fw;
    BusRun r({fw.new190, fw.new217}, {expanderAt(190, 5, fw.new190, {fw.new190}), expanderAt(217, 9, fw.new217, {fw.new217})});
    // No answer is queued: a check list shown would fail the run.
    const std::uint32_t code = r.run();
    EXPECT_EQ(code, 5u + 256u * static_cast<std::uint32_t>(r.tool.run.request.optionLetter)) << r.console();
    EXPECT_TRUE(r.op.checkLists.empty());
    EXPECT_TRUE(r.heardWith(kPrepare).empty());
    EXPECT_TRUE(r.messages(MessageKind::Error).empty());
    EXPECT_EQ(r.messages(MessageKind::Information),
              std::vector<std::string>{"0x0005: Bus module BM-190 - the same\r\n0x0009: Bus module BM-217 - the same\r\n"});
}

TEST(BusRun, AnUnattendedRunStillShowsTheListWhenAnExpanderIsNotCurrent) {
    const Firmware fw;
    // The one at 9 runs a type this build carries no firmware for: it cannot be current.
    BusRun r({fw.new190}, {expanderAt(190, 5, fw.new190, {fw.new190}), expanderAt(217, 9, fw.new217, {fw.new217})});
    r.op.cancelCheckList();
    const std::uint32_t code = r.run();
    EXPECT_EQ(r.op.checkLists.size(), 1u);
    EXPECT_EQ(code & 0xFF, 3u) << r.console();
}

/// Expanders updated one by one through the driver: the carried 193 firmware, expanders that
/// run it already and one whose firmware is for another language (refused: its update fails).
struct OneByOne {
    Bytes carried = withLanguage(193, "1.05", 1, 31);
    Bytes foreign = withLanguage(193, "1.00", 4, 32);
    static Bytes withLanguage(std::uint16_t type, const std::string& version, std::uint8_t language, std::uint32_t seed) {
        ImageSpec spec;
        spec.kind = EntryKind::Block;
        spec.blocks = 8;
        spec.seed = seed;
        spec.record = RecordSpec{5, type, version, "2026-01-01", "", language};
        return buildSampleImage(spec, LegacyVersionTable{});
    }
};

TEST(BusRun, OneByOneTwoCurrentAndOneFailingGiveAnErrorLineTwoInformationLinesAnd4) {
    const OneByOne fw;
    BusRun r({fw.carried}, {
                               expanderAt(193, 3, fw.carried, {fw.carried}),
                               expanderAt(193, 4, fw.carried, {fw.carried}),
                               expanderAt(193, 5, fw.foreign, {fw.carried}),
                           });
    r.op.allThenOk(true); // the current ones too
    const std::uint32_t code = r.run();
    EXPECT_EQ(code, 4u) << r.console();
    const auto errors = r.messages(MessageKind::Error);
    ASSERT_EQ(errors.size(), 1u) << r.console();
    EXPECT_EQ(errors[0], "0x0005: Expander EX-193 (STM32F100) - error, not updated\r\n");
    EXPECT_EQ(r.messages(MessageKind::Information),
              std::vector<std::string>{"0x0003: Expander EX-193 (STM32F100) - the same\r\n0x0004: Expander EX-193 (STM32F100) - the same\r\n"});
    EXPECT_EQ(r.tool.marks.busResults[3], 5);
    EXPECT_EQ(r.tool.marks.busResults[5], 4);
}

TEST(BusRun, OneByOneAllCurrentShowsOnlyInformationAndEndsAsTheSame) {
    const OneByOne fw;
    BusRun r({fw.carried}, {expanderAt(193, 3, fw.carried, {fw.carried}), expanderAt(193, 700, fw.carried, {fw.carried})});
    r.op.allThenOk(true);
    const std::uint32_t code = r.run();
    EXPECT_EQ(code & 0xFF, 5u) << r.console();
    EXPECT_EQ(code, 5u + 256u * static_cast<std::uint32_t>(r.tool.run.request.optionLetter));
    EXPECT_TRUE(r.messages(MessageKind::Error).empty());
    ASSERT_EQ(r.messages(MessageKind::Information).size(), 1u);
}

TEST(BusRun, OneByOneGivesABlankExpanderItsFirstFirmware) {
    const OneByOne fw;
    BusRun r({fw.carried}, {expanderAt(193, 3, {}, {fw.carried}), expanderAt(193, 4, fw.carried, {fw.carried})});
    r.op.okAsTicked();
    const std::uint32_t code = r.run();
    EXPECT_EQ(code & 0xFF, 6u) << r.console();
    EXPECT_TRUE(r.bus.holds(0, fw.carried));
    EXPECT_EQ(r.messages(MessageKind::Information),
              std::vector<std::string>{"0x0003: Expander EX-193 (STM32F100) - updated\r\n"
                                       "0x0004: Expander EX-193 (STM32F100) - the same\r\n"});
}

TEST(BusRun, OneByOneUpdatesTheOutdatedOnes) {
    const OneByOne fw;
    const Bytes older = OneByOne::withLanguage(193, "1.00", 1, 33);
    BusRun r({fw.carried}, {expanderAt(193, 3, older, {fw.carried}), expanderAt(193, 9, fw.carried, {fw.carried}),
                            expanderAt(193, 12, older, {fw.carried})});
    // The tag is read only from the group-updated families: with a block image every one
    // of these is offered ticked, the current one too, and found to be the same.
    r.op.okAsTicked();
    const std::uint32_t code = r.run();
    EXPECT_EQ(code & 0xFF, 6u) << r.console();
    EXPECT_TRUE(r.bus.holds(0, fw.carried));
    EXPECT_TRUE(r.bus.holds(2, fw.carried));
    EXPECT_EQ(r.messages(MessageKind::Information),
              std::vector<std::string>{"0x0003: Expander EX-193 (STM32F100) - updated\r\n"
                                       "0x0009: Expander EX-193 (STM32F100) - the same\r\n"
                                       "0x000C: Expander EX-193 (STM32F100) - updated\r\n"});
}

} // namespace
} // namespace isp::test
