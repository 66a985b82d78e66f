// Whole unattended runs ("isp 1 AUTO") of the sealed-wake family: the sealed wake-up and its
// answer, the boot loader's announcement, the write and the verification; then the second pass
// in which the device finishes the update by itself, says "rdy" and is entered again by its
// announcement. A device holding other keys does not answer the wake-up: the run ends with 3.
#include <gtest/gtest.h>

#include <string>

#include "platform/Hex.h"
#include "support/CommandLineRun.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint32_t kLayout = 29'632;

struct RunCase {
    std::uint16_t type;
    bool restartEntry = false; ///< "&Restart" ticked (always on for the restart-only types)
};

Bytes imageOf(std::uint16_t type, const std::string& version, std::uint32_t seed) {
    return sizedImage(kLayout, type, version, seed);
}

bool waitedForTheEnd(const CommandLineRun& run) {
    for (const auto& line : run.transcript.lines)
        if (line.text.starts_with("Waiting for end of programming") && line.status == "ok") return true;
    return false;
}

class SealedWakeRun : public testing::TestWithParam<RunCase> {};

TEST_P(SealedWakeRun, EntersWritesAndFinishesInTheSecondPass) {
    const RunCase& c = GetParam();
    const Bytes older = imageOf(c.type, "1.00", 1);
    const Bytes newer = imageOf(c.type, "1.01", 2);
    CommandLineRun run(newer, EntryKind::Sized, updatingDevice(c.type, older, newer));
    if (c.restartEntry) run.restartEntryByPowerCycle();

    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();

    EXPECT_TRUE(run.device.memory() == newer);
    EXPECT_TRUE(run.device.restarted());
    // Entered once by the wake-up (or the power cycle), once after finishing by itself.
    EXPECT_EQ(run.device.counters().loaderStarts, 2u);
    EXPECT_TRUE(waitedForTheEnd(run)) << run.console();
    EXPECT_TRUE(run.tool.run.entry.restartEntry);
    EXPECT_TRUE(run.showed("firmware successfully updated")) << run.console();
}

INSTANTIATE_TEST_SUITE_P(
    Types, SealedWakeRun,
    testing::Values(RunCase{146}, RunCase{146, true}, RunCase{153}, RunCase{175}, RunCase{241}, RunCase{248},
                    RunCase{248, true}, RunCase{209, true}, RunCase{224, true}),
    [](const testing::TestParamInfo<RunCase>& info) {
        return "Type" + std::to_string(info.param.type) + (info.param.restartEntry ? "Restart" : "");
    });

TEST(SealedWakeRun, ADeviceWithOtherKeysLeavesTheWakeUnansweredAndTheRunEndsWith3) {
    const Bytes older = imageOf(146, "1.00", 1);
    const Bytes newer = imageOf(146, "1.01", 2);
    CommandLineRun run(newer, EntryKind::Sized, sim::DeviceConfig::holding(146, older));
    // The device keeps the keys it was made with; the tool is given another sending key.
    Aes128Key other = run.tool.settings.sealed.sendKey;
    other[7] ^= 0x5A;
    run.tool.settings.sealed.sendKey = other;

    EXPECT_EQ(run.run() & 0xFF, 3u) << run.console();

    EXPECT_TRUE(run.device.memory() == older);
    EXPECT_EQ(run.device.counters().loaderStarts, 0u);
    EXPECT_TRUE(run.showed("no answer")) << run.console();
    EXPECT_FALSE(run.showed("firmware successfully updated"));
    // The keys stay out of the console.
    std::string key;
    for (std::uint8_t b : other) key += HexByte(b);
    std::string receiveKey;
    for (std::uint8_t b : run.tool.settings.sealed.receiveKey) receiveKey += HexByte(b);
    const std::string console = run.console();
    EXPECT_EQ(console.find(key), std::string::npos);
    EXPECT_EQ(console.find(receiveKey), std::string::npos);
}

} // namespace
} // namespace isp::test
