// Whole unattended runs that write and verify the device's memory: every sized layout of the
// block plan, block images and part-table images. The device holds an older firmware of the
// same kind; afterwards it holds the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"
#include "support/CommandLineRun.h"

namespace isp::test {
namespace ISP_TEST_FILE {

// Commands for a second processor travel inside the first one's packets; a scrambled link
// would leave the first processor unable to unpack them, so these devices never scramble.
constexpr std::uint16_t kPlainLink = 109;

struct ImageCase {
    std::uint16_t type;
    EntryKind kind;
    std::uint32_t size; ///< sized: the layout; block image: blocks
    std::vector<std::uint32_t> parts = {};
};

Bytes imageOf(const ImageCase& c, const std::string& version, std::uint32_t seed) {
    ImageSpec spec;
    spec.kind = c.kind;
    spec.seed = seed;
    if (c.kind == EntryKind::Sized) spec.layout = c.size;
    if (c.kind == EntryKind::Block) spec.blocks = c.size;
    spec.parts = c.parts;
    RecordSpec record;
    record.deviceType = c.type;
    record.version = version;
    spec.record = record;
    return buildSampleImage(spec, LegacyVersionTable());
}

/// Where two memories first differ, for a failure message that can be read.
std::string firstDifference(const Bytes& got, const Bytes& want) {
    const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    if (g == got.end() && w == want.end()) return "equal";
    return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + ", first difference at " +
           std::to_string(g - got.begin());
}

std::string caseName(const testing::TestParamInfo<ImageCase>& info) {
    const ImageCase& c = info.param;
    switch (c.kind) {
    case EntryKind::Sized: return "Layout" + std::to_string(c.size) + "Type" + std::to_string(c.type);
    case EntryKind::Block: return "Blocks" + std::to_string(c.size);
    case EntryKind::PartTable: return "Parts" + std::to_string(c.parts.size());
    }
    return "";
}

class MemoryScenario : public testing::TestWithParam<ImageCase> {};

TEST_P(MemoryScenario, TheDeviceEndsUpHoldingTheImage) {
    const ImageCase& c = GetParam();
    const Bytes older = imageOf(c, "1.00", 1);
    const Bytes newer = imageOf(c, "1.01", 2);
    sim::DeviceConfig config = sim::DeviceConfig::holding(c.type, older, c.kind);
    config.blocks = c.kind == EntryKind::Block ? c.size : 0;
    config.parts = c.parts;
    config.knownImages = {newer};
    CommandLineRun run(newer, c.kind, config);
    // That family starts its boot loader when the operator switches it off and on.
    if (c.type == kPlainLink) run.host.after(1'000, [&run] { run.device.powerCycle(); });

    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();

    EXPECT_TRUE(run.device.restarted());
    if (c.kind == EntryKind::PartTable) {
        // Each part lives in its own processor; its blocks are what that processor holds.
        for (std::size_t p = 0; p < c.parts.size(); ++p) {
            const std::size_t offset = newer[128 * p] | newer[128 * p + 1] << 8 | newer[128 * p + 2] << 16;
            const Bytes part(newer.begin() + static_cast<std::ptrdiff_t>(offset),
                             newer.begin() + static_cast<std::ptrdiff_t>(offset + 128 * c.parts[p]));
            EXPECT_TRUE(run.device.memory(p) == part) << "part " << p << ": " << firstDifference(run.device.memory(p), part);
        }
    } else {
        // A block image's memory holds its blocks; the tag and record after them stay in the file.
        const Bytes want = c.kind == EntryKind::Block ? Bytes(newer.begin(), newer.begin() + 128 * c.size) : newer;
        EXPECT_TRUE(run.device.memory() == want) << firstDifference(run.device.memory(), want);
    }
    EXPECT_TRUE(run.device.counters().unknown.empty());
    bool success = false;
    for (const auto& line : run.transcript.lines) success = success || line.status == "firmware successfully updated";
    EXPECT_TRUE(success) << run.console();
}

INSTANTIATE_TEST_SUITE_P(
    EveryLayout, MemoryScenario,
    testing::Values(ImageCase{13, EntryKind::Sized, 6'471}, ImageCase{1, EntryKind::Sized, 8'519},
                    ImageCase{1, EntryKind::Sized, 25'540}, ImageCase{1, EntryKind::Sized, 28'672},
                    ImageCase{1, EntryKind::Sized, 29'632}, ImageCase{5, EntryKind::Sized, 32'768},
                    ImageCase{1, EntryKind::Sized, 33'863}, ImageCase{1, EntryKind::Sized, 34'919},
                    ImageCase{1, EntryKind::Sized, 54'976}, ImageCase{1, EntryKind::Sized, 57'344},
                    ImageCase{1, EntryKind::Sized, 59'200}, ImageCase{1, EntryKind::Sized, 63'424},
                    ImageCase{5, EntryKind::Sized, 65'536}, ImageCase{1, EntryKind::Sized, 67'655},
                    ImageCase{1, EntryKind::Sized, 105'671}, ImageCase{1, EntryKind::Sized, 118'336},
                    ImageCase{1, EntryKind::Sized, 120'448}, ImageCase{1, EntryKind::Sized, 122'880},
                    ImageCase{1, EntryKind::Sized, 132'071}, ImageCase{1, EntryKind::Sized, 135'239},
                    ImageCase{76, EntryKind::Sized, 137'351}, ImageCase{1, EntryKind::Sized, 253'504},
                    ImageCase{1, EntryKind::Sized, 261'952}, ImageCase{1, EntryKind::Sized, 262'084},
                    ImageCase{1, EntryKind::Sized, 524'288}, ImageCase{1, EntryKind::Sized, 532'288},
                    ImageCase{1, EntryKind::Sized, 993'828}, ImageCase{1, EntryKind::Sized, 1'051'712},
                    ImageCase{1, EntryKind::Sized, 1'051'840}, ImageCase{1, EntryKind::Sized, 1'064'512},
                    ImageCase{1, EntryKind::Sized, 1'068'736}, ImageCase{1, EntryKind::Sized, 1'266'864},
                    ImageCase{kPlainLink, EntryKind::Sized, 1'326'656}, ImageCase{1, EntryKind::Sized, 2'145'856},
                    ImageCase{1, EntryKind::Block, 40}, ImageCase{kPlainLink, EntryKind::PartTable, 0, {6, 4}}),
    caseName);

} // namespace
} // namespace isp::test
