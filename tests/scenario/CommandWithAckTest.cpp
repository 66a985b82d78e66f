/*
 * Sends commands through CommandWithAck to a simulated boot loader and checks what the loader
 * heard and answered, what the operator was asked and which flags the run is left with. The
 * command scenarios agree the scrambler first, because a command is only understood while both
 * ends hold the same state. Tries come in cycles of four with a new agreement before each retry; a
 * failed cycle ends in a question to the operator or, in an automatic run, in an exit code. Stops
 * are scheduled on the host clock before the blocking call they interrupt.
 */
#include <gtest/gtest.h>

#include "link/session/SendCommand.h"
#include "link/session/StartScrambling.h"
#include "link/session/WaitMs.h"
#include "programming/run/CommandWithAck.h"
#include "support/BootLoaderFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using sim::Heard;
using test::BootLoaderFixture;
using test::Bytes;

const Bytes kCommand = {0x57, 0x00, 0x10, 0x00};
// What the loader hears from one StartScrambling. A retry repeats the same exchange, so expected
// sequences are built by joining this list with the commands between.
const std::vector<Heard> kAgreement = {Heard::Resync, Heard::Resync, Heard::Resync, Heard::Agree};

// Joins two expected sequences. The left one is taken by value, so the shared constants stay
// unchanged.
std::vector<Heard> operator+(std::vector<Heard> a, const std::vector<Heard>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A loader that refuses the first refuseFirst commands and then gives the chosen answer. With 8,
// two whole cycles of four fail and the ninth command gets its answer.
sim::BootLoaderConfig answering(sim::CommandAnswer answer, unsigned refuseFirst = 0) {
    sim::BootLoaderConfig c;
    c.answer = answer;
    c.refuseFirst = refuseFirst;
    return c;
}

TEST(CommandWithAckScenario, AnAcknowledgedCommandIsSentOnce) {
    BootLoaderFixture f;
    StartScrambling(f.tool);
    CommandWithAck(f.tool, kCommand, false, 0);
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_EQ(f.loader.heard(), kAgreement + std::vector{Heard::Command});
    EXPECT_EQ(f.loader.commands(), std::vector<Bytes>{kCommand});
    // Both ends must have advanced by the same amount; otherwise the next packet would arrive as a
    // bad one.
    EXPECT_EQ(f.loader.scrambler().state, f.tool.run.scrambleState);
    EXPECT_TRUE(f.op.questions.empty());
}

// The image layout decides whether the question lists the error code of each try or stays a plain
// question.
struct RefusalCase {
    std::uint32_t layout;
    std::string question;
};

class RefusedCommand : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedCommand, IsTriedFourTimesWithANewAgreementBeforeEachRetryThenNoStopsTheRun) {
    BootLoaderFixture f(answering(sim::CommandAnswer::Refuse));
    f.tool.firmware.image.layout = GetParam().layout;
    StartScrambling(f.tool);
    f.op.answer({QuestionAnswer::No});
    CommandWithAck(f.tool, kCommand, false, 0);

    EXPECT_EQ(f.op.questionTexts(), std::vector<std::string>{GetParam().question});
    EXPECT_EQ(f.op.questions[0].type, QuestionType::Confirmation);
    EXPECT_TRUE(f.tool.run.timedOut);
    EXPECT_TRUE(f.tool.run.stopRequested);
    EXPECT_EQ(f.tool.run.timeoutMs, 0u);
    const std::vector<Heard> command = {Heard::Command};
    // The first agreement comes from the StartScrambling above, the other three from the retries:
    // 4 x (4 + 1) = 20 events in all.
    EXPECT_EQ(f.loader.heard(), kAgreement + command + kAgreement + command + kAgreement + command + kAgreement + command);
    EXPECT_EQ(f.loader.commands(), std::vector<Bytes>(4, kCommand)) << "each try reached the device intact";

    // Time goes on after the call has returned, so a late or repeated command would show up as a
    // longer list.
    const std::size_t heard = f.loader.heard().size();
    f.host.sleepMs(10'000);
    EXPECT_EQ(f.loader.heard().size(), heard) << "nothing is sent after the answer no";
}

// The two layouts with a list show one code for each of the four refused tries; 25540 and 0 show
// none.
INSTANTIATE_TEST_SUITE_P(Layouts, RefusedCommand,
                         ::testing::Values(RefusalCase{6'471, "Error - try again ?\n\nErrors: 0x2D 0x2D 0x2D 0x2D"},
                                           RefusalCase{137'351, "Error - try again ?\n\nErrors: 0x2D 0x2D 0x2D 0x2D"},
                                           RefusalCase{25'540, "Error - try again ?"},
                                           RefusalCase{0, "Error - try again ?"}));

TEST(CommandWithAckScenario, ACommandThatCannotBeSentIsNamedOnTheConsoleBeforeTheQuestion) {
    BootLoaderFixture f;
    f.tool.console.AMadd("Programming");
    StartScrambling(f.tool);
    f.op.answer({QuestionAnswer::No});
    // One byte more than a packet can hold. The first byte is the command number that the console
    // message names, here 83.
    Bytes tooLong(256, 0x11);
    tooLong[0] = 0x83;
    CommandWithAck(f.tool, tooLong, false, 0);

    EXPECT_EQ(f.op.questionTexts(), std::vector<std::string>{"Error - try again ?"});
    // Told once for the four tries, and the last word before the question.
    EXPECT_EQ(f.tool.console.CurrentLine(), 2);
    EXPECT_EQ(f.tool.console.LastText(), "Command 83 not sent: 256 bytes, a packet holds 255");
    // The length is checked before anything goes out, so the loader gets no truncated command.
    EXPECT_TRUE(f.loader.commands().empty());
}

TEST(CommandWithAckScenario, AnAutomaticRunAsksNobodyAndEndsAsFailedNamingTheCommand) {
    // The exit code tells how far the run came: 4 once the boot loader was entered, 3 before that.
    const struct {
        bool entered;
        std::uint32_t result;
    } cases[] = {{true, 4}, {false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entered ? "after the entry" : "before the boot loader answered");
        BootLoaderFixture f(answering(sim::CommandAnswer::Refuse));
        f.tool.run.autoMode = true;
        f.tool.run.ispEntered = c.entered;
        f.tool.console.AMadd("Erasing");
        StartScrambling(f.tool);
        CommandWithAck(f.tool, kCommand, false, 0);

        EXPECT_TRUE(f.op.questions.empty());
        // Without an operator there is one cycle of four tries and no second one.
        EXPECT_EQ(f.loader.commands().size(), 4u);
        EXPECT_TRUE(f.tool.run.stopRequested);
        EXPECT_EQ(f.tool.run.exitCode, c.result);
        EXPECT_EQ(f.tool.console.LastText(),
                  "No acknowledgement \"+\" of command 57 in 4 tries");
    }
}

TEST(CommandWithAckScenario, YesRepeatsTheCycleWithAFreshListOfErrors) {
    // Tries 1 to 4 are refused and lead to the first question, 5 to 8 to the second, and the ninth
    // is acknowledged.
    BootLoaderFixture f(answering(sim::CommandAnswer::Acknowledge, 8));
    f.tool.firmware.image.layout = 6'471;
    // The first yes is remembered for the next three questions: forget it, so the second
    // question is shown too.
    f.host.onTick([&](std::uint32_t) {
        // The fifth command is the first of the second cycle: the yes has been stored by then and
        // the second question is still to come.
        if (f.loader.commands().size() == 5) f.tool.run.promptMemory[0] = 0;
    });
    StartScrambling(f.tool);
    f.op.answer({QuestionAnswer::Yes, QuestionAnswer::Yes});
    CommandWithAck(f.tool, kCommand, false, 0);

    const std::string question = "Error - try again ?\n\nErrors: 0x2D 0x2D 0x2D 0x2D";
    // The second question again lists four codes, not eight, so the list is emptied when a cycle
    // starts over.
    EXPECT_EQ(f.op.questionTexts(), (std::vector<std::string>{question, question}));
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_EQ(f.loader.commands().size(), 9u);
    EXPECT_EQ(f.loader.sent().back(), '+');
}

TEST(CommandWithAckScenario, ARememberedYesRepeatsWithoutAsking) {
    BootLoaderFixture f(answering(sim::CommandAnswer::Acknowledge, 8));
    StartScrambling(f.tool);
    f.op.answer({QuestionAnswer::Yes});
    CommandWithAck(f.tool, kCommand, false, 0);
    EXPECT_EQ(f.op.questions.size(), 1u);
    // The yes covers three further questions. The second failed cycle used one of them, which
    // leaves 2.
    EXPECT_EQ(f.tool.run.promptMemory[0], 2);
    EXPECT_EQ(f.loader.commands().size(), 9u);
    EXPECT_FALSE(f.tool.run.timedOut);
}

TEST(CommandWithAckScenario, ALinkThatFellOutOfStepIsAgreedAgainByTheRetry) {
    BootLoaderFixture f;
    StartScrambling(f.tool);
    // One flipped bit in the tool's state alone is enough: the loader can no longer read the
    // packet and hears it as bad.
    f.tool.run.scrambleState ^= 0x0001'0000u;
    CommandWithAck(f.tool, kCommand, false, 0);
    EXPECT_FALSE(f.tool.run.timedOut);
    // The first try is lost, and the second succeeds because its agreement gives both ends a
    // common state again.
    EXPECT_EQ(f.loader.heard(), kAgreement + std::vector{Heard::BadPacket} + kAgreement + std::vector{Heard::Command});
    EXPECT_TRUE(f.op.questions.empty());
}

TEST(CommandWithAckScenario, AStopInTheMiddleOfTheWaitEndsItAtOnceWithoutTheQuestion) {
    BootLoaderFixture f(answering(sim::CommandAnswer::Silent));
    f.tool.firmware.image.layout = 524'288;
    StartScrambling(f.tool);
    // Half of the 60 s wait, so the stop falls well inside the first try.
    const std::uint32_t stopAt = f.host.tickMs() + 30'000;
    f.host.at(stopAt, [&] { f.tool.run.requestStop(); });
    CommandWithAck(f.tool, Bytes{0x45}, true, 0);
    // The subtraction is unsigned: a return before the stop would wrap to a huge number and fail
    // here as well.
    EXPECT_LE(f.host.tickMs() - stopAt, 1u);
    EXPECT_TRUE(f.tool.run.timedOut);
    EXPECT_TRUE(f.tool.run.stopRequested);
    EXPECT_TRUE(f.op.questions.empty());
    EXPECT_EQ(f.loader.commands().size(), 1u) << "a long command waits 60 s for its answer";
}

// Only stopRequested is set here, while requestStop leaves timedOut set too. The stop flag alone
// suppresses the question but does not end the cycles; timedOut does.
TEST(CommandWithAckScenario, WhileAStopIsRequestedTheCycleRepeatsWithoutTheQuestionUntilTimedOut) {
    BootLoaderFixture f(answering(sim::CommandAnswer::Refuse));
    StartScrambling(f.tool);
    f.tool.run.stopRequested = true;
    f.host.after(20'000, [&] { f.tool.run.timedOut = true; });
    CommandWithAck(f.tool, kCommand, false, 0);
    EXPECT_TRUE(f.op.questions.empty());
    // More than 8 commands means that at least two full cycles passed without a question between
    // them.
    EXPECT_GT(f.loader.commands().size(), 8u);
}

TEST(WaitMsScenario, AStopInTheMiddleEndsTheWaitAtOnce) {
    BootLoaderFixture f;
    const std::uint32_t start = f.host.tickMs();
    f.host.after(1234, [&] { f.tool.run.requestStop(); });
    WaitMs(f.tool, 60'000, true);
    // The stop comes at 1234 ms, and one more tick is allowed for the wait to notice it.
    EXPECT_LE(f.host.tickMs() - start, 1235u);
    EXPECT_TRUE(f.tool.run.timedOut);
}

// The speed divisor and parity the tool opens the port with, against the settings the device
// listens with.
struct LineCase {
    std::uint16_t toolDivisor;
    char toolParity;
    sim::LineSettings device;
};

class WrongLineSettings : public ::testing::TestWithParam<LineCase> {};

TEST_P(WrongLineSettings, NeverGetAReply) {
    const LineCase c = GetParam();
    BootLoaderFixture f;
    f.line.device().listen(c.device);
    ASSERT_TRUE(f.open("COM1", c.toolDivisor, c.toolParity));
    StartScrambling(f.tool);
    f.op.answer({QuestionAnswer::No});
    CommandWithAck(f.tool, kCommand, false, 0);
    // The loader also speaks unasked, so the mismatch is checked in both directions.
    f.loader.announce();
    EXPECT_EQ(f.op.questionTexts(), std::vector<std::string>{"Error - try again ?"});
    // Not even a bad packet is recorded: at wrong settings nothing is recognised as a packet.
    EXPECT_TRUE(f.loader.heard().empty());
    EXPECT_EQ(f.loader.sent(), "?") << "only the unasked prompt";
    for (std::uint8_t b : f.receive(50)) EXPECT_NE(b, '?') << "the prompt arrives as noise";
}

// The cases differ in speed, in parity or in both. Divisor 12 gives 115200 / 12 = 9600 baud, so in
// the last case the speeds match and parity alone breaks the link.
INSTANTIATE_TEST_SUITE_P(Cases, WrongLineSettings,
                         ::testing::Values(LineCase{2, 'N', {}}, LineCase{1, 'E', {}}, LineCase{1, 'O', {}},
                                           LineCase{12, 'E', {}},
                                           LineCase{1, 'N', {9600, SerialParity::Even}},
                                           LineCase{12, 'N', {9600, SerialParity::Even}}));

// The eight question marks count as one prompt request and get one prompt back; they are not taken
// for a command.
TEST(BootLoaderScenario, AnswersAPromptRequestWithItsPrompt) {
    BootLoaderFixture f;
    StartScrambling(f.tool);
    SendCommand(f.tool, test::textBytes("????????"), 0);
    EXPECT_EQ(f.receive(20), test::textBytes("?"));
    EXPECT_EQ(f.loader.count(Heard::PromptRequest), 1u);
    EXPECT_TRUE(f.loader.commands().empty());
}

} // namespace
} // namespace isp
