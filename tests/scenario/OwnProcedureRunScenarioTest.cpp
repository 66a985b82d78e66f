// Whole unattended runs ("isp 1 AUTO") of the families that enter their boot loader by a
// procedure of their own: the entry, the confirmation, the link, the speed increase where the
// family has one, the write and the verification. The device holds an older firmware;
// afterwards it holds the image.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "devices/TypeSet.h"
#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"
#include "support/CommandLineRun.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint32_t kLayout = 29'632;
// These finish the update by themselves after the restart and prompt again at their speed.
constexpr TypeSet kSelfFinishing{135, 140, 240};

struct RunCase {
    std::uint16_t type;
    bool restartEntry = false;                ///< "&Restart" ticked; the operator power-cycles the device
    std::optional<std::uint32_t> firmwareBaud = std::nullopt; ///< the firmware hears its request only at this speed
};

Bytes imageOf(std::uint16_t type, const std::string& version, std::uint32_t seed) {
    return sizedImage(kLayout, type, version, seed);
}

class OwnProcedureRun : public testing::TestWithParam<RunCase> {};

TEST_P(OwnProcedureRun, EntersWritesAndVerifies) {
    const RunCase& c = GetParam();
    const Bytes older = imageOf(c.type, "1.00", 1);
    const Bytes newer = imageOf(c.type, "1.01", 2);
    sim::DeviceConfig config = updatingDevice(c.type, older, newer);
    config.requestBaud = c.firmwareBaud;
    CommandLineRun run(newer, EntryKind::Sized, config);
    if (c.restartEntry) {
        run.tool.options.CBrst = {true, true};
        run.host.after(1'500, [&run] { run.device.powerCycle(); });
    }

    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();

    EXPECT_TRUE(run.device.memory() == newer);
    EXPECT_TRUE(run.device.restarted());
    EXPECT_EQ(run.device.counters().loaderStarts, kSelfFinishing.contains(c.type) ? 2u : 1u);
    bool waited = false;
    for (const auto& line : run.transcript.lines)
        waited = waited || (line.text.starts_with("Waiting for end of programming") && line.status == "ok");
    EXPECT_EQ(waited, kSelfFinishing.contains(c.type)) << run.console();
    EXPECT_TRUE(run.showed("firmware successfully updated")) << run.console();
}

INSTANTIATE_TEST_SUITE_P(
    Families, OwnProcedureRun,
    testing::Values(RunCase{3}, RunCase{3, false, 2400}, RunCase{8, false, 4800}, // speed descent
                    RunCase{7}, RunCase{7, true},                                  // checked request
                    RunCase{19}, RunCase{19, true}, RunCase{56}, RunCase{104},     // three phrases
                    RunCase{135}, RunCase{135, true}, RunCase{140},                // rotating requests
                    RunCase{240}, RunCase{240, true}, RunCase{254}, RunCase{254, true}, RunCase{255},
                    RunCase{255, true}),                                           // repeated request
    [](const testing::TestParamInfo<RunCase>& info) {
        const RunCase& c = info.param;
        return "Type" + std::to_string(c.type) + (c.restartEntry ? "Restart" : "") +
               (c.firmwareBaud ? "At" + std::to_string(*c.firmwareBaud) : "");
    });

} // namespace
} // namespace isp::test
