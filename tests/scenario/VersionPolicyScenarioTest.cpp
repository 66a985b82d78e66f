/*
 * Takes a simulated device holding one firmware through boot loader entry, the checks and the
 * version decision, while the tool has another firmware loaded. A test builds a HeldFirmware,
 * calls enter(), then RunBootLoaderChecks, and goes on to DecideUpdate only where the checks are
 * expected to let the run continue. The device's counters then show that nothing was erased on the
 * way. The order matters, because enter() agrees the link that the later steps talk over.
 */
#include <gtest/gtest.h>

#include "firmware/InfoRecord.h"
#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"
#include "link/session/StartScrambling.h"
#include "programming/checks/RunBootLoaderChecks.h"
#include "programming/entry/ConfirmBootLoader.h"
#include "programming/entry/EnterBootLoader.h"
#include "programming/policy/DecideUpdate.h"
#include "support/DeviceFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

std::vector<std::uint8_t> imageOf(std::uint16_t type, std::uint32_t layout, const std::string& version,
                                  std::uint32_t seed) {
    ImageSpec spec;
    spec.layout = layout;
    spec.seed = seed;
    spec.record = RecordSpec{5, type, version, "2024-05-06", "ALARM PANEL"};
    return buildSampleImage(spec, LegacyVersionTable{});
}

/// A device of `type` that holds `held`, and a tool that is to program `file` into it: the
/// tool has entered the boot loader (the operator power-cycles the device) and agreed the link.
struct HeldFirmware : test::DeviceFixture {
    // The base is built before the member `before`, so `held` is still whole when the device
    // configuration is made from it and is moved away only afterwards.
    HeldFirmware(std::uint16_t type, std::vector<std::uint8_t> held, std::vector<std::uint8_t> file,
                 sim::IspModule module = {})
        : DeviceFixture(withModule(sim::DeviceConfig::holding(type, held), module)), before(std::move(held)) {
        FirmwareImage& image = tool.firmware.image;
        image.kind = EntryKind::Sized;
        // Both sizes are read before `file` is moved from: 29'632 bytes give a layout of 29'632
        // and a stored length of 29'636.
        image.layout = static_cast<std::uint32_t>(file.size());
        image.storedLength = static_cast<std::int32_t>(file.size() + 4);
        image.data = std::move(file);
        identifyImage(image, tool.legacyVersions);
    }

    static sim::DeviceConfig withModule(sim::DeviceConfig config, const sim::IspModule& module) {
        config.module = module;
        return config;
    }

    /// Entry by restart, the confirmation and the link: what the driver does before the checks.
    void enter() {
        tool.run.entry.restartEntry = true;
        ASSERT_TRUE(open());
        // Scheduled ahead of the call, because the power cycle has to happen while EnterBootLoader
        // is still waiting for the device.
        host.after(700, [this] { device.powerCycle(); });
        ASSERT_EQ(static_cast<int>(EnterBootLoader(tool)), static_cast<int>(EntryOutcome::Entered));
        ASSERT_TRUE(ConfirmBootLoader(tool));
        StartScrambling(tool);
        ASSERT_FALSE(tool.run.timedOut);
        // Starting from 3 lets a test tell that a later step set the 4 it expects.
        tool.run.exitCode = 3;
    }

    std::vector<std::uint8_t> before;
};

struct QuestionCase {
    const char* held;
    const char* file;
    QuestionAnswer answer;
    UpdateDecision decision;
    const char* question;
};

class VersionQuestion : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(VersionQuestion, DecidesAfterTheOperatorAndTouchesNothingBeforeTheUpdate) {
    const QuestionCase& c = GetParam();
    HeldFirmware f(5, imageOf(5, 29'632, c.held, 1), imageOf(5, 29'632, c.file, 2));
    f.enter();
    ASSERT_EQ(RunBootLoaderChecks(f.tool), ChecksOutcome::Continue);
    f.op.answer({c.answer});
    EXPECT_EQ(DecideUpdate(f.tool), c.decision);
    // Comparing the whole list also fails on a second question, or on none at all.
    EXPECT_EQ(f.op.questionTexts(), std::vector<std::string>{c.question});
    EXPECT_EQ(f.tool.run.device.hardwareType, 5);
    EXPECT_EQ(f.tool.run.exitCode & 0xFF, 4u) << "refused, or 4 until the update is done";
    EXPECT_EQ(f.device.counters().erases, 0u);
    EXPECT_EQ(f.device.counters().blocksWritten, 0u);
    // The length of `before` bounds the comparison, so the device memory must be at least that
    // long.
    EXPECT_TRUE(std::equal(f.before.begin(), f.before.end(), f.device.memory().begin()));
    EXPECT_EQ(f.device.counters().badPackets, 0u);
}

// The pair 1.90 and 2.00 runs with both answers, so there the answer alone makes the difference.
INSTANTIATE_TEST_SUITE_P(
    HeldAndFile, VersionQuestion,
    ::testing::Values(QuestionCase{"2.00", "1.90", QuestionAnswer::No, UpdateDecision::Refused,
                                   "Firmware version in file is older than in device.\n\nContinue ?"},
                      QuestionCase{"1.90", "2.00", QuestionAnswer::Yes, UpdateDecision::Update, "Continue ?"},
                      QuestionCase{"1.90", "2.00", QuestionAnswer::No, UpdateDecision::Refused, "Continue ?"}));

// The file's 2.02 lies below the limit of 2.03, so the checks already fail and the test ends
// without calling DecideUpdate.
TEST(VersionPolicyScenario, TheDowngradeLimitSendsTheDeviceBackToItsFirmware) {
    sim::IspModule module;
    module.version = "5.01";
    module.optionWord = {0x01, 0, 0, 0, 0, 0, 0, 0};
    HeldFirmware f(90, imageOf(90, 65'536, "2.10", 1), imageOf(90, 65'536, "2.02", 2), module);
    f.enter();
    EXPECT_EQ(RunBootLoaderChecks(f.tool), ChecksOutcome::Failed);
    EXPECT_EQ(f.tool.console.LastStatus(), "Firmware for this device can not be downgraded below version 2.03");
    EXPECT_EQ(f.tool.run.request.optionLetter, 'W');
    EXPECT_TRUE(f.device.restarted());
    EXPECT_EQ(f.device.counters().erases, 0u);
}

} // namespace
} // namespace isp
