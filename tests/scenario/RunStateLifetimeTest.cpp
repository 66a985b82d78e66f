// What a run leaves behind for the next run request in the same program: only what is meant
// to outlive it (the command line, the firmware choice, the result until the next is set).
#include <gtest/gtest.h>

#include "app/RunReport.h"
#include "support/CommandLineRun.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint32_t kLayout = 29'632;

/// "isp 1 AUTO" with a device of `type` holding 1.00 that takes 1.01.
struct UpdatingRun : CommandLineRun {
    explicit UpdatingRun(std::uint16_t type)
        : CommandLineRun(sizedImage(kLayout, type, "1.01", 2), EntryKind::Sized,
                         updatingDevice(type, sizedImage(kLayout, type, "1.00", 1),
                                        sizedImage(kLayout, type, "1.01", 2))) {}
};

/// The run state and marks as a run request found them when it asked for the port; the
/// operator then cancels the dialog.
struct AtPortDialog {
    RunState run;
    RunMarks marks;
};

AtPortDialog programAgain(CommandLineRun& f) {
    AtPortDialog seen;
    f.op.answers.push_back([&](const ChoiceRequest&) {
        seen = {f.tool.run, f.tool.marks};
        return ChoiceAnswer{};
    });
    f.tool.serial.SelectedPort.clear();
    IprogramClick(f.tool);
    EXPECT_TRUE(f.op.answers.empty()) << "the port dialog was not shown";
    return seen;
}

TEST(RunStateLifetime, ARunLeavesNothingOfItsOwnToTheNextRunRequest) {
    // Type 135 finishes by itself: its run goes through a second pass, so pass and re-entry
    // state is set as well as what the device reported.
    UpdatingRun fresh(135);
    ASSERT_TRUE(startUp(fresh.tool));
    const AtPortDialog first = programAgain(fresh);

    UpdatingRun used(135);
    ASSERT_EQ(used.run() & 0xFF, 6u) << used.console();
    AtPortDialog second = programAgain(used);

    // What is meant to outlive a run: kept until the step that owns it sets it again.
    RunState& kept = second.run;
    kept.exitCode = first.run.exitCode;           // the result, until the entry sets it
    kept.busAddress = first.run.busAddress;       // set before each entry
    kept.scrambleState = first.run.scrambleState; // seeded once a firmware is loaded
    kept.pumpLastTick = first.run.pumpLastTick;
    kept.randomTag = first.run.randomTag;
    kept.speedWord = first.run.speedWord;
    kept.commandLine = first.run.commandLine;
    kept.choice = first.run.choice;

    EXPECT_TRUE(second.run.request == first.run.request);
    EXPECT_TRUE(second.run.device == first.run.device) << "the boot loader of the run before: "
                                                        << second.run.device.ispVersion;
    EXPECT_TRUE(second.run.pass == first.run.pass);
    EXPECT_TRUE(second.run.entry == first.run.entry);
    EXPECT_TRUE(second.marks == first.marks);
    EXPECT_TRUE(second.run == first.run) << "a field of the run state outside every group outlived its run";
}

TEST(RunStateLifetime, ARunThatNeverReachedTheDeviceReportsNothingOfTheRunBefore) {
    UpdatingRun run(7);
    ASSERT_EQ(run.run() & 0xFF, 6u) << run.console();
    ASSERT_FALSE(recordOf(run.tool).ispVersion.empty());
    ASSERT_FALSE(recordOf(run.tool).hardwareVersion.empty());

    // The operator runs the Program command again; the device is gone silent.
    run.device.faults().silent = true;
    run.tool.serial.SelectedPort = "COM1";
    IprogramClick(run.tool);

    const RunRecord second = recordOf(run.tool);
    EXPECT_EQ(second.exitCode & 0xFF, 3u) << run.console();
    EXPECT_EQ(second.ispVersion, "") << "the boot loader of the run before";
    EXPECT_EQ(second.hardwareVersion, "") << "the device record of the run before";
    EXPECT_EQ(second.bytesWritten, 0u);
}

} // namespace
} // namespace isp::test
