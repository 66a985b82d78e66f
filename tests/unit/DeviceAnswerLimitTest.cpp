// The patience of an automatic run with a device that does not answer: nothing with an
// operator, the configured time since the last valid answer otherwise, and how the run ends.
#include <gtest/gtest.h>

#include "link/session/DeviceAnswerLimit.h"
#include "programming/entry/WaitForPrompt.h"
#include "support/LinkFixture.h"
#include "support/ProgrammingFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

// Adds a transcript to the link fixture and opens one console line without a status, which gives
// the "no answer" of an ended run a line to appear on.
struct LimitFixture : test::LinkFixture {
    explicit LimitFixture(bool automatic) {
        tool.run.autoMode = automatic;
        // A recognisable starting code, so a test can tell whether the limit has touched it.
        tool.run.exitCode = 3;
        tool.console.attach(transcript);
        tool.console.AMadd("Firmware version in hardware");
    }
    // The transcript is destroyed before the base class that holds the tool, so the console has to
    // let go of it first.
    ~LimitFixture() { tool.console.detach(transcript); }
    // A copy would have a transcript of its own that was never attached, and its destructor would
    // still try to detach it.
    LimitFixture(const LimitFixture&) = delete;
    LimitFixture& operator=(const LimitFixture&) = delete;

    /// Asks the limit after a try every `everyMs` until it says the run ended; the tries made.
    unsigned triesUntilExhausted(DeviceAnswerLimit& limit, std::uint32_t everyMs, unsigned most) {
        // Sleeps before it asks, so try n happens at n times everyMs. With 1000 ms, the result 30
        // means exactly 30 s of virtual time.
        for (unsigned tries = 1; tries <= most; ++tries) {
            host.sleepMs(everyMs);
            if (limit.exhausted()) return tries;
        }
        // One more than the allowed tries, so "never ended" cannot be mistaken for an end at the
        // last try.
        return most + 1;
    }

    test::ConsoleTranscript transcript;
};

TEST(DeviceAnswerLimit, WithAnOperatorNothingEndsTheLoop) {
    LimitFixture f(false);
    DeviceAnswerLimit limit(f.tool, "No valid answer to the version record request \"W\"");
    // 601 means that 600 s of silence passed without an end, twenty times the default limit.
    EXPECT_EQ(f.triesUntilExhausted(limit, 1000, 600), 601u);
    // Ending by a loop's own count is refused too, so with an operator neither way stops the run
    // or changes its code.
    EXPECT_FALSE(limit.giveUp());
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_EQ(f.tool.run.exitCode, 3u);
    EXPECT_EQ(f.transcript.lines.size(), 1u);
}

TEST(DeviceAnswerLimit, AnAutomaticRunEndsAtTheLimitSinceTheLastValidAnswer) {
    struct Case {
        const char* what;
        std::uint32_t settingMs;
        std::uint32_t answeredAfterMs; ///< 0: never
        unsigned tries;                ///< of one second each, until the run ended
    } cases[] = {
        {"the default of 30 s", 30'000, 0, 30},
        {"a shorter setting", 5'000, 0, 5},
        {"an answer after 20 s starts the limit again", 30'000, 20'000, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LimitFixture f(true);
        f.tool.settings.unattended.answerLimitMs = c.settingMs;
        DeviceAnswerLimit limit(f.tool, "No valid answer to the version record request \"W\"");
        // Runs on virtual time during one of the sleeps below. The answer at 20 s restarts the 30
        // s, so the run ends at 20 + 30 = 50 tries.
        if (c.answeredAfterMs != 0) f.host.after(c.answeredAfterMs, [&limit] { limit.answered(); });
        EXPECT_EQ(f.triesUntilExhausted(limit, 1000, 600), c.tries);
    }
}

TEST(DeviceAnswerLimit, TheEndedRunSaysWhatWasMissingAndStopsAsFailed) {
    const struct {
        ResultClass failure;
        bool count; ///< ended by a loop's own count, not by time
        std::string line;
    } cases[] = {
        {ResultClass::UpdateFailed, false,
         "No valid answer to the version record request \"W\" in 30 s"},
        {ResultClass::NoBootLoader, true, "No valid answer to the version record request \"W\""},
    };
    for (const auto& c : cases) {
        LimitFixture f(true);
        // Holds an option letter above the low byte, so the check below shows that the code is
        // replaced outright and not merely added to.
        f.tool.run.exitCode = 'W' * 256u + 5u;
        DeviceAnswerLimit limit(f.tool, "No valid answer to the version record request \"W\"", c.failure);
        if (c.count) {
            EXPECT_TRUE(limit.giveUp());
        } else {
            // The settings are untouched here, so these 30 tries are the default limit, the same
            // number that the expected line names as "in 30 s".
            EXPECT_EQ(f.triesUntilExhausted(limit, 1000, 600), 30u);
        }
        EXPECT_EQ(f.tool.run.exitCode, static_cast<std::uint32_t>(c.failure));
        EXPECT_TRUE(f.tool.run.timedOut);
        EXPECT_TRUE(f.tool.run.stopRequested) << "every step after it ends at once, as on Stop";
        // Asks a second time after the end. The answer must stay true, but neither a new line nor
        // a new status may appear.
        f.host.sleepMs(1000);
        EXPECT_TRUE(c.count ? limit.giveUp() : limit.exhausted()) << "the loop is still told to end";
        // The first line is the one the fixture opened, which now carries the status. The second
        // is the explanation.
        ASSERT_EQ(f.transcript.lines.size(), 2u) << "but the run's end is told once";
        EXPECT_EQ(f.transcript.lines[0].status, "no answer");
        EXPECT_EQ(f.transcript.lines[0].statusAttribute, AttrBoldRed);
        // The time is named only when time ended the run. After giveUp() the text stands without
        // it.
        EXPECT_EQ(f.transcript.lines[1].text, c.line);
    }
}

TEST(DeviceAnswerLimit, AWaitWithoutLimitIsLimitedOnlyOnceABootLoaderAnswered) {
    for (const bool entered : {false, true}) {
        SCOPED_TRACE(entered ? "after the entry" : "the first wait for the device");
        LimitFixture f(true);
        f.tool.run.ispEntered = entered;
        // Automatic mode is on in both rounds, so ispEntered alone decides whether there is a
        // limit. Without one the optional is empty and the caller has nothing to ask.
        auto limit = LimitOnceEntered(f.tool, "No prompt \"?\" from the device's boot loader");
        EXPECT_EQ(limit.has_value(), entered);
    }
}

TEST(DeviceAnswerLimit, AWaitThatSleepsUntilTheDeviceSpeaksStillEndsWithASilentOne) {
    LimitFixture f(true);
    // Without this the wait would get no limit at all, and a silent device would hold it for good.
    f.tool.run.ispEntered = true;
    f.tool.settings.unattended.answerLimitMs = 5'000;
    f.wakeOnlyWhenDue();
    const std::uint32_t start = f.host.tickMs();
    // The 0 sets no earlier end, so only the answer limit can finish this wait.
    const PromptWait wait = WaitForPrompt(f.tool, 0);
    EXPECT_FALSE(wait.prompted);
    EXPECT_TRUE(f.tool.run.timedOut);
    // The wait lasts the configured 5000 ms to the millisecond, so it neither gives up early nor
    // oversleeps the limit.
    EXPECT_EQ(f.host.tickMs() - start, 5'000u);
    EXPECT_EQ(f.host.sleptForGood(), 0u) << "the limit is a deadline of the wait";
}

} // namespace
} // namespace isp
