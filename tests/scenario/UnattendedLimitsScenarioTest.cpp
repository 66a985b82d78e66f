// Whole runs against a device that stops giving the answer a step repeats its request for: an
// automatic run ends by itself as failed and says what the device did not answer; a run with
// an operator goes on asking until Stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "support/CommandLineRun.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint16_t kType = 13;      // a plain boot-loader packet device
constexpr std::uint32_t kLayout = 6'471; // the smallest sized layout keeps every run short

struct Silence {
    const char* name;
    /// Makes the device misbehave; it may watch the run through the fixture.
    std::function<void(CommandLineRun&)> fault;
    std::string line;
    bool erased; ///< the device was erased before it fell silent
};

/// The device answers its first block check, then nothing any more.
void silentAfterFirstCheck(CommandLineRun& run) {
    run.host.onTick([&run](std::uint32_t) {
        if (run.device.counters().blockChecks > 0) run.device.faults().silent = true;
    });
}

const Silence kSilences[] = {
    {"RecordRefused", [](CommandLineRun& run) { run.device.faults().refuseRecord = true; },
     "No valid answer to the version record request \"W\" in 30 s", false},
    // Versions that differ are written at once: the first block check is the verification's.
    {"SilentWhileVerifying", silentAfterFirstCheck,
     "No valid answer to the block checks of \"Verifying\" in 30 s", true},
    {"SilentWhileComparing", silentAfterFirstCheck,
     "No valid answer to the block checks of \"Comparing\" in 30 s", false},
};

struct LimitCase {
    const Silence* silence;
    const char* keyword;
};

class UnattendedLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(UnattendedLimit, EndsTheRunAsFailedAndSaysWhatTheDeviceDidNotAnswer) {
    const LimitCase& c = GetParam();
    const Bytes older = sizedImage(kLayout, kType, "1.00", 1);
    const Bytes newer = sizedImage(kLayout, kType, "1.01", 2);
    // Comparing happens when the versions agree and only the memory can tell.
    const bool comparing = std::string(c.silence->name) == "SilentWhileComparing";
    const Bytes held = comparing ? sizedImage(kLayout, kType, "1.01", 3) : older;
    CommandLineRun run(newer, EntryKind::Sized, updatingDevice(kType, held, newer), {"1", c.keyword});
    c.silence->fault(run);

    const std::uint32_t code = run.run();

    EXPECT_EQ(code & 0xFF, 4u) << run.console();
    ASSERT_GE(run.transcript.lines.size(), 2u);
    const auto& lines = run.transcript.lines;
    const auto said = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.text == c.silence->line; });
    ASSERT_NE(said, lines.end()) << run.console();
    EXPECT_EQ(std::prev(said)->status, "no answer");
    EXPECT_EQ(run.device.counters().erases > 0, c.silence->erased);
    EXPECT_FALSE(run.showed("firmware successfully updated"));
    EXPECT_EQ(run.tool.terminateRequested, std::string(c.keyword) == "FULLAUTO") << "FULLAUTO ends the program";
}

std::vector<LimitCase> allCases() {
    std::vector<LimitCase> out;
    for (const Silence& s : kSilences)
        for (const char* keyword : {"AUTO", "FULLAUTO"}) out.push_back({&s, keyword});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Silences, UnattendedLimit, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.silence->name) + "_" + info.param.keyword;
                         });

TEST(UnattendedLimitScenario, WithAnOperatorTheRecordIsAskedForUntilStopWhichEndsItAtOnce) {
    const Bytes older = sizedImage(kLayout, kType, "1.00", 1);
    const Bytes newer = sizedImage(kLayout, kType, "1.01", 2);
    CommandLineRun run(newer, EntryKind::Sized, updatingDevice(kType, older, newer), {"1"});
    run.device.faults().refuseRecord = true;
    constexpr std::uint32_t kStopAtMs = 120'000;
    unsigned refusedAtStop = 0;
    run.host.after(kStopAtMs, [&run, &refusedAtStop] {
        refusedAtStop = run.device.counters().refused;
        run.tool.run.requestStop();
    });

    run.run();

    // About one request a second and a quarter: far more than the limit of an automatic run allows.
    EXPECT_GT(refusedAtStop, 80u) << run.console();
    EXPECT_LE(run.device.counters().refused, refusedAtStop + 1) << "the stop ended the asking at once";
    EXPECT_FALSE(run.showed("no answer"));
    EXPECT_EQ(run.device.counters().erases, 0u);
}

} // namespace
} // namespace isp::test
