/*
 * Runs CompletePart and FinishRun against a simulated device and judges them by the returned
 * outcome, the restart commands the loader heard, the transcript lines and the exit code. A test
 * builds a ProgrammingFixture for a type number, usually loads an image, and sets by hand the
 * flags that earlier steps of a run would have left. Those flags steer the result, so they have to
 * be in place before the call. The FinishRun cases need no image, because they depend only on the
 * type and the run's state.
 */
#include <gtest/gtest.h>

#include "programming/memory/PartTable.h"
#include "programming/run/Completion.h"
#include "sim/FirmwareSettings.h"
#include "support/ProgrammingFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::HeardCommand;
using test::ProgrammingFixture;

constexpr std::uint8_t kRestart = 0xF4;

// Keeps the order in which the fixture lists the commands, so comparing with {1, 2, 0} checks the
// sequence of restarts as well as their number.
std::vector<int> restartLevels(const ProgrammingFixture& f) {
    std::vector<int> out;
    for (const auto& c : f.loader.commandsStartingWith(kRestart)) out.push_back(c.level);
    return out;
}

// A line counts only when both the wording and the bold green attribute match. The && binds
// tighter than the ?:, so the sum grows by one for each line that meets both conditions.
std::size_t successLines(const ProgrammingFixture& f) {
    std::size_t n = 0;
    for (const auto& line : f.transcript.lines)
        n += line.status == "firmware successfully updated" && line.statusAttribute == AttrBoldGreen ? 1 : 0;
    return n;
}

/// Types 166 to 168 with a three-part image: every part has its own processor level.
struct ThreeParts : ProgrammingFixture {
    ThreeParts() : ProgrammingFixture(166, FrameKind::Crc32) {
        load(partTable({2, 2, 2}), EntryKind::PartTable);
        // The count comes from the loaded image, so it is taken after load(). The table {2, 2, 2}
        // yields 3.
        tool.marks.partCount = PartCountOf(tool);
    }
};

TEST(CompletePart, APartTableImageGoesOnWithItsNextPart) {
    ThreeParts f;
    EXPECT_EQ(f.tool.marks.partCount, 3);
    // Starts from a value other than 0, so the 0 expected below proves that moving to the next
    // part resets the attempts.
    f.tool.run.entry.cycleAttempts = 2;
    EXPECT_EQ(CompletePart(f.tool), CompletionOutcome::NextPart);
    EXPECT_EQ(f.tool.run.partIndex, 1);
    EXPECT_EQ(f.tool.run.entry.cycleAttempts, 0);
    // No restart goes out between parts. The processors are restarted only once the run finishes.
    EXPECT_TRUE(f.loader.commands.empty());
}

TEST(CompletePart, ThreePartsAnsweredNoSkipTheRestAndStillRestartEveryProcessor) {
    ThreeParts f;
    f.tool.run.entry.partAnswer = 'N';
    f.tool.run.exitCode = 4;

    EXPECT_EQ(CompletePart(f.tool), CompletionOutcome::Finished);

    // The processors behind the first get their restart first, the first one last.
    EXPECT_EQ(restartLevels(f), (std::vector<int>{1, 2, 0}));
    // Still 0: the remaining parts are skipped, not stepped through one by one.
    EXPECT_EQ(f.tool.run.partIndex, 0);
    EXPECT_EQ(f.transcript.count("Restarting"), 1u);
    // Nothing was written, so the earlier code 4 stays and no success line appears.
    EXPECT_EQ(f.tool.run.exitCode, 4u);
    EXPECT_EQ(successLines(f), 0u);
}

TEST(CompletePart, TheSecondPassOfATypeThatStaysInItsLoaderSendsNoRestart) {
    // The first pass is the counterpart: the same type and image give one restart there, and none
    // in the second pass.
    for (const bool secondPass : {false, true}) {
        ProgrammingFixture f(102);
        f.load(f.sized(25'540));
        f.tool.run.pass.secondPass = secondPass;
        EXPECT_EQ(CompletePart(f.tool), CompletionOutcome::Finished);
        EXPECT_EQ(restartLevels(f).size(), secondPass ? 0u : 1u);
        EXPECT_EQ(f.transcript.count("Restarting"), secondPass ? 0u : 1u);
    }
}

TEST(CompletePart, ASelfFinishingUpdateStartsTheSecondPass) {
    for (const auto& [type, portStaysOpen] : {std::pair{102, false}, {28, true}}) {
        ProgrammingFixture f(static_cast<std::uint16_t>(type));
        f.load(f.sized(25'540));
        // These three flags together describe an update that was written in this pass and that the
        // device still has to finish by itself.
        f.tool.run.entry.moduleUpdatePending = true;
        f.tool.run.entry.programmingStarted = true;
        f.tool.run.pass.somethingWritten = true;

        EXPECT_EQ(CompletePart(f.tool), CompletionOutcome::SecondPass) << type;

        EXPECT_TRUE(f.tool.run.pass.secondPass);
        // The device gets its restart even though the run goes on, and this happens before
        // CompletePart returns.
        EXPECT_EQ(restartLevels(f).size(), 1u);
        // What happens to the port depends on the type: after the restart it is closed for 102 and
        // still open for 28.
        EXPECT_EQ(f.line.host().isOpen(), portStaysOpen) << type;
        // The success line waits for the pass that sees the device back.
        EXPECT_EQ(successLines(f), 0u);
    }
}

TEST(CompletePart, ALayoutWithASecondProcessorRestartsItFirst) {
    ProgrammingFixture f(241);
    f.load(f.sized(1'326'656));
    EXPECT_EQ(CompletePart(f.tool), CompletionOutcome::Finished);
    // Level 1 is restarted before level 0, the same rule as {1, 2, 0} for three parts: the first
    // processor comes last.
    EXPECT_EQ(restartLevels(f), (std::vector<int>{1, 0}));
}

TEST(CompletePart, AWriteInThisPassShowsSuccessWhereTheTypeShowsIt) {
    struct Case {
        std::uint16_t type;
        std::size_t linesNow;    ///< success lines from CompletePart itself
        bool successAtEnd;       ///< shown at the end of FinishRun instead
    };
    // 1: at once; 28: after the serial-number step, which ends the pass.
    for (const Case& c : {Case{1, 1, false}, Case{28, 1, true}}) {
        ProgrammingFixture f(c.type);
        f.load(f.sized(25'540));
        f.tool.run.entry.programmingStarted = true;
        f.tool.run.pass.somethingWritten = true;
        f.tool.marks.verified = true;
        f.tool.run.exitCode = 4;
        // Answers the restart with '+' at once and changes the line settings 20 ms later, so the
        // acknowledgement still arrives at the old speed.
        f.loader.answer = [&f](const HeardCommand&) {
            // The restarted firmware talks at 4800 bit/s, where it reports its serial number.
            f.host.after(20, [&f] { f.line.device().listen({4800, SerialParity::None}); });
            return Bytes{'+'};
        };
        // The raw answer below keeps a reference to this object, so it has to live until
        // CompletePart has returned.
        sim::SerialNumberService serialNumber(1234, false, 0);
        // A byte for which the service has no reply is answered with nothing, since value_or turns
        // the missing value into an empty one.
        f.loader.rawAnswer = [&serialNumber](std::uint8_t b) { return serialNumber.feed(b).value_or(Bytes{}); };

        EXPECT_EQ(CompletePart(f.tool), CompletionOutcome::Finished) << c.type;

        EXPECT_EQ(f.tool.marks.successAtEnd, c.successAtEnd) << c.type;
        EXPECT_EQ(successLines(f), c.linesNow) << c.type;
        // A verified write turns the earlier 4 into 6. No option letter is set here, so nothing is
        // added above the low byte.
        EXPECT_EQ(f.tool.run.exitCode, 6u) << c.type;
        if (c.successAtEnd) {
            EXPECT_EQ(f.transcript.lines.back().status, "firmware successfully updated");
            // The success line is the last one, so the reading of the serial number must stand
            // directly before it.
            const auto& reading = f.transcript.lines[f.transcript.lines.size() - 2];
            EXPECT_EQ(reading.text, "Reading serial number");
            EXPECT_EQ(reading.status, "SN = 1234");
        }
    }
}

TEST(CompletePart, AnOutdatedModuleSendsTheRunBackForRestartEntry) {
    ProgrammingFixture f(1);
    f.load(f.sized(25'540));
    f.tool.run.entry.programmingStarted = true;
    f.tool.run.entry.moduleUpdateAdvised = true;
    EXPECT_EQ(CompletePart(f.tool), CompletionOutcome::ForcedRestartEntry);
    // The outcome alone is not enough: the flag must be left in the run's state, where the next
    // entry can find it.
    EXPECT_TRUE(f.tool.run.pass.forceRestartEntry);
    EXPECT_EQ(successLines(f), 0u);
}

TEST(CompletePart, AStopDuringTheRestartEndsTheRunWithTheExitCodeUnchanged) {
    ProgrammingFixture f(1);
    f.load(f.sized(25'540));
    f.tool.run.exitCode = 4;
    // A write is on record, and yet the stop keeps the exit code at 4 instead of raising it to a
    // success code.
    f.tool.run.pass.somethingWritten = true;
    // The stop is requested from inside the loader's answer, so it falls in the middle of the
    // restart and not before CompletePart begins.
    f.loader.answer = [&](const HeardCommand&) {
        f.tool.run.requestStop();
        return Bytes{};
    };
    EXPECT_EQ(CompletePart(f.tool), CompletionOutcome::Stopped);
    EXPECT_EQ(f.tool.run.exitCode, 4u);
}

// One row of the exit code table: the state before FinishRun, then the code and the number of
// success lines expected after it.
struct ExitCase {
    std::uint32_t before;
    bool somethingWritten;
    bool verified;
    std::uint16_t type;
    std::uint32_t after;
    std::size_t successLines;
};

class FinishRunExit : public testing::TestWithParam<ExitCase> {};

TEST_P(FinishRunExit, FollowsWhatThisRunDid) {
    const ExitCase& c = GetParam();
    ProgrammingFixture f(c.type);
    f.tool.run.exitCode = c.before;
    // The letter becomes the upper part of the exit code, which is why the expected values contain
    // 256 * 'W'.
    f.tool.run.request.optionLetter = 'W';
    f.tool.run.pass.somethingWritten = c.somethingWritten;
    f.tool.marks.verified = c.verified;
    // Any value but 0 would do. It shows that FinishRun clears the timeout whatever the result
    // was.
    f.tool.run.timeoutMs = 500;
    FinishRun(f.tool);
    EXPECT_EQ(f.tool.run.exitCode, c.after);
    EXPECT_EQ(successLines(f), c.successLines);
    EXPECT_EQ(f.tool.run.timeoutMs, 0u);
}

// 'W' is 87, so this is 6 + 22272 = 22278. The code 5 with the same letter is 22277.
constexpr std::uint32_t kWritten = 6 + 256 * 'W';

// Rows three and four differ only in the type, 1 against 26, and rows four and five only in the
// verified mark. Together they show that the 5 becomes a 6 only when both the type and the mark
// allow it, and that the success line comes with that change.
INSTANTIATE_TEST_SUITE_P(
    Results, FinishRunExit,
    testing::Values(ExitCase{4, true, true, 1, kWritten, 0},      // written in this pass
                    ExitCase{4, false, false, 1, 4, 0},           // nothing done
                    ExitCase{5 + 256 * 'W', false, true, 1, 5 + 256 * 'W', 0},
                    // A self-finishing device reports the same image after finishing the
                    // update of an earlier pass of this run: that update counts.
                    ExitCase{5 + 256 * 'W', false, true, 26, kWritten, 1},
                    ExitCase{5 + 256 * 'W', false, false, 26, 5 + 256 * 'W', 0}));

// The manual round shows that FinishRun does not ask for the exit by itself, so the program stays
// open for an operator.
TEST(FinishRun, AnAutomaticRunEndsAfterwards) {
    for (const bool automatic : {false, true}) {
        ProgrammingFixture f(1);
        f.tool.run.autoMode = automatic;
        FinishRun(f.tool);
        EXPECT_EQ(f.tool.run.request.exitAfterRun, automatic);
    }
}

} // namespace
} // namespace isp
