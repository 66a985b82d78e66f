// Whole runs that end without an update, or are stopped in the middle of one: the exit code
// and what the device holds afterwards.
#include <gtest/gtest.h>

#include <functional>

#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"
#include "support/CommandLineRun.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint32_t kLayout = 6'471; // the smallest sized layout keeps every run short

Bytes imageOf(std::uint16_t type, const std::string& version, std::uint32_t seed, std::uint32_t layout = kLayout) {
    return sizedImage(layout, type, version, seed);
}

void expectUntouched(const CommandLineRun& run, const Bytes& held) {
    EXPECT_EQ(run.device.counters().erases, 0u) << run.console();
    EXPECT_EQ(run.device.counters().blocksWritten, 0u);
    EXPECT_TRUE(run.device.memory() == held);
    EXPECT_FALSE(run.showed("firmware successfully updated"));
}

TEST(RunOutcomeScenario, TheSameFirmwareGives5WithTheOptionLetterInTheSecondByte) {
    // A newer boot loader reports its option word; 01 is the 'W' variant.
    const Bytes held = imageOf(90, "2.10", 1, 65'536);
    sim::DeviceConfig config = sim::DeviceConfig::holding(90, held);
    config.module.version = "5.01";
    config.module.optionWord = {0x01, 0, 0, 0, 0, 0, 0, 0};
    CommandLineRun run(held, EntryKind::Sized, config);

    const std::uint32_t code = run.run();
    EXPECT_EQ(code, 'W' * 256u + 5u) << run.console();
    expectUntouched(run, held);
    EXPECT_TRUE(run.device.restarted());
}

TEST(RunOutcomeScenario, AnOlderFileAnsweredNoGives4AndLeavesTheDevice) {
    const Bytes held = imageOf(13, "1.05", 1);
    CommandLineRun run(imageOf(13, "1.00", 2), EntryKind::Sized, sim::DeviceConfig::holding(13, held), {"1"});
    run.op.answer({QuestionAnswer::No});

    EXPECT_EQ(run.run() & 0xFF, 4u) << run.console();
    EXPECT_EQ(run.op.questionTexts(),
              std::vector<std::string>{"Firmware version in file is older than in device.\n\nContinue ?"});
    expectUntouched(run, held);
}

TEST(RunOutcomeScenario, AFirmwareForAnotherTypeIsAConflictAndGives4) {
    const Bytes held = imageOf(18, "1.00", 1);
    sim::DeviceConfig config = sim::DeviceConfig::holding(13, held);
    config.module.hardwareCode = 18;
    CommandLineRun run(imageOf(13, "1.00", 2), EntryKind::Sized, config);

    EXPECT_EQ(run.run() & 0xFF, 4u) << run.console();
    EXPECT_TRUE(run.showed("Versions conflict !!!"));
    expectUntouched(run, held);
}

TEST(RunOutcomeScenario, AStopInTheMiddleOfWritingEndsTheRunWithoutSuccess) {
    const Bytes older = imageOf(13, "1.00", 1);
    const Bytes newer = imageOf(13, "1.01", 2);
    sim::DeviceConfig config = sim::DeviceConfig::holding(13, older);
    config.knownImages = {newer};
    CommandLineRun run(newer, EntryKind::Sized, config);
    // The operator presses Stop once the device has taken ten blocks.
    std::function<void()> watch = [&] {
        if (run.device.counters().blocksWritten >= 10) run.tool.run.requestStop();
        else run.host.after(5, watch);
    };
    run.host.after(5, watch);

    const std::uint32_t code = run.run();

    EXPECT_NE(code & 0xFF, 6u) << run.console();
    EXPECT_FALSE(run.showed("ERROR")) << "only the stop ended it";
    EXPECT_NE(code & 0xFF, 5u);
    EXPECT_GE(run.device.counters().blocksWritten, 10u);
    EXPECT_LT(run.device.counters().blocksWritten, 50u) << "the run ended at the next wait";
    EXPECT_FALSE(run.device.restarted());
    EXPECT_FALSE(run.showed("firmware successfully updated"));
}

// Families that finish an update by themselves are not verified by the tool: the second pass,
// which waits for the device to come back, is where a write that did not take shows. A weak
// memory cell leaves the device on its old firmware; writing it again would only bring the run
// back to the same second pass, for ever.
TEST(RunOutcomeScenario, AnUpdateTheDeviceDidNotTakeEndsInTheSecondPassWith4) {
    for (const std::uint16_t type : {146, 26, 135}) {
        const Bytes older = imageOf(type, "1.00", 1);
        const Bytes newer = imageOf(type, "1.01", 2);
        sim::DeviceConfig config = updatingDevice(type, older, newer);
        config.faults.flipBitInBlock = 7;
        CommandLineRun run(newer, EntryKind::Sized, config);

        const std::uint32_t code = run.run();

        EXPECT_EQ(code & 0xFF, 4u) << type << "\n" << run.console();
        EXPECT_FALSE(run.tool.run.stopRequested) << type << ": it ended by itself";
        EXPECT_EQ(run.device.counters().restarts, 1u) << type << ": written once";
        EXPECT_TRUE(run.showed("ERROR")) << type << "\n" << run.console();
        EXPECT_FALSE(run.showed("firmware successfully updated")) << type;
    }
}

} // namespace
} // namespace isp::test
