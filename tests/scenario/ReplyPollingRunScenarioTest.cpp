// Whole runs ("isp 1 AUTO") of the families whose boot loaders are found by polling their ISP
// module: a panel that its tester bus resets into the boot loader, the tester 179 reset by its
// request, and keypads that the operator power-cycles, some of which finish the update by
// themselves and are polled again in a second pass. Each run must leave the image in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CommandLineRun.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint32_t kLayout = 29'632;

struct RunCase {
    std::uint16_t type;
    bool powerCycled;    ///< the operator switches the device off and on while it is polled
    unsigned resets;     ///< restarts the tool asked for
    bool selfFinishing;  ///< polled again after its restart: two boot-loader starts
};

class ReplyPollingRun : public testing::TestWithParam<RunCase> {};

TEST_P(ReplyPollingRun, EntersWritesAndVerifies) {
    const RunCase& c = GetParam();
    const Bytes older = sizedImage(kLayout, c.type, "1.00", 1);
    const Bytes newer = sizedImage(kLayout, c.type, "1.01", 2);
    sim::DeviceConfig config = updatingDevice(c.type, older, newer);
    CommandLineRun run(newer, EntryKind::Sized, config);
    if (c.powerCycled) run.host.after(1'500, [&run] { run.device.powerCycle(); });

    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();

    EXPECT_TRUE(run.device.memory() == newer);
    EXPECT_TRUE(run.device.restarted());
    EXPECT_EQ(run.device.counters().resets, c.resets);
    EXPECT_EQ(run.device.counters().loaderStarts, c.selfFinishing ? 2u : 1u);
    EXPECT_EQ(run.transcript.count("Power off and next power on the device"), c.powerCycled ? 1u : 0u)
        << run.console();
    EXPECT_EQ(run.transcript.count("Waiting for end of programming"), c.selfFinishing ? 1u : 0u) << run.console();
    EXPECT_TRUE(run.showed("firmware successfully updated")) << run.console();
}

INSTANTIATE_TEST_SUITE_P(Families, ReplyPollingRun,
                         testing::Values(RunCase{166, false, 1, false}, RunCase{168, false, 1, false},
                                         RunCase{179, false, 1, false}, RunCase{208, true, 0, true},
                                         RunCase{210, true, 0, false}, RunCase{228, true, 0, true},
                                         RunCase{236, true, 0, true}),
                         [](const testing::TestParamInfo<RunCase>& info) {
                             return "Type" + std::to_string(info.param.type);
                         });

// The panels carry a processor behind the first: each part goes to its own, its commands and
// replies marked with the processor they are for.
TEST(ReplyPollingRunParts, APanelWithTwoProcessorsIsWrittenPartByPart) {
    const std::vector<std::uint32_t> parts = {6, 4};
    auto imageOf = [&parts](const std::string& version, std::uint32_t seed) {
        ImageSpec spec;
        spec.kind = EntryKind::PartTable;
        spec.seed = seed;
        spec.parts = parts;
        RecordSpec record;
        record.deviceType = 166;
        record.version = version;
        spec.record = record;
        return buildSampleImage(spec, LegacyVersionTable());
    };
    const Bytes older = imageOf("1.00", 1);
    const Bytes newer = imageOf("1.01", 2);
    sim::DeviceConfig config = sim::DeviceConfig::holding(166, older, EntryKind::PartTable);
    config.parts = parts;
    config.knownImages = {newer};
    CommandLineRun run(newer, EntryKind::PartTable, config);

    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();

    for (std::size_t p = 0; p < parts.size(); ++p) {
        const std::size_t offset = newer[128 * p] | newer[128 * p + 1] << 8 | newer[128 * p + 2] << 16;
        const Bytes part(newer.begin() + static_cast<std::ptrdiff_t>(offset),
                         newer.begin() + static_cast<std::ptrdiff_t>(offset + 128 * parts[p]));
        EXPECT_TRUE(run.device.memory(p) == part) << "part " << p;
    }
    EXPECT_TRUE(run.device.counters().unknown.empty());
    EXPECT_TRUE(run.showed("firmware successfully updated")) << run.console();
}

} // namespace
} // namespace isp::test
