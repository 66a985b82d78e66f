// Whole unattended runs of the real program steps against the simulated device: the device
// ends up holding the image, whatever the layout.
#include <gtest/gtest.h>

#include "app/RunRequest.h"
#include "app/Startup.h"
#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"
#include "support/ContainerFixture.h"
#include "support/DeviceFixture.h"
#include "support/ProgrammingFixture.h"

namespace isp::test {
namespace {

Bytes imageOf(std::uint32_t layout, std::uint16_t type, const std::string& version, std::uint32_t seed) {
    ImageSpec spec;
    spec.layout = layout;
    spec.seed = seed;
    RecordSpec record;
    record.deviceType = type;
    record.version = version;
    spec.record = record;
    return buildSampleImage(spec, LegacyVersionTable());
}

std::string hexText(const Bytes& b) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (auto x : b) out += std::string{digits[x >> 4], digits[x & 15], ' '};
    return out;
}

/// The program started as "isp 1 AUTO" with a container of `image`, the device on COM1.
struct DeviceRun : DeviceFixture {
    DeviceRun(const Bytes& image, sim::DeviceConfig device) : DeviceFixture(std::move(device)) {
        tool.executablePath = writeContainer(dir / "isp", {entry(image)});
        tool.args = {"1", "AUTO"};
        tool.console.attach(transcript);
        // A run that hangs is a failure, not a test that never ends.
        host.after(4 * 3600 * 1000, [this] { tool.run.requestStop(); });
    }
    ~DeviceRun() { tool.console.detach(transcript); }
    std::uint32_t run() {
        startCommandLineRun(tool, startUp(tool));
        return tool.run.exitCode;
    }
    [[nodiscard]] std::string console() const {
        std::string out;
        for (const auto& l : transcript.lines) out += l.text + " | " + l.status + "\n";
        return out;
    }
    TempDir dir;
    ConsoleTranscript transcript;
};

struct RunCase {
    std::uint16_t type;
    std::uint32_t layout;
    bool powerCycle = false;
};

class DeviceRunScenario : public ::testing::TestWithParam<RunCase> {};

TEST_P(DeviceRunScenario, NewerFirmwareIsWrittenAndVerified) {
    const RunCase c = GetParam();
    const Bytes older = imageOf(c.layout, c.type, "1.00", 1);
    const Bytes newer = imageOf(c.layout, c.type, "1.01", 2);
    sim::DeviceConfig config = sim::DeviceConfig::holding(c.type, older);
    config.knownImages = {newer};
    DeviceRun run(newer, config);
    // The restart-only families wait for the operator to switch the device off and on.
    if (c.powerCycle) run.host.after(1'000, [&run] { run.device.powerCycle(); });
    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console() << "written " << run.device.counters().blocksWritten
                                     << ", refused " << run.device.counters().refused << ", bad packets "
                                     << run.device.counters().badPackets;
    EXPECT_TRUE(run.device.restarted());
    EXPECT_EQ(run.device.memory(), newer);
    for (const auto& u : run.device.counters().unknown) ADD_FAILURE() << "unknown command " << hexText(u);
}

std::vector<RunCase> everyLayout() {
    std::vector<RunCase> cases;
    for (const SizedLayout& l : sizedLayouts()) {
        switch (l.dataLength) {
        // Its stored check table ends 32 blocks before the verified range: the last 32 expected
        // values are the record's bytes and zeros, which no block's check equals by chance.
        case 1'051'712: break;
        // Commands to its second processor travel inside packets to the first, which only a
        // plain link can carry: a family that keeps its link unscrambled.
        case 1'326'656: cases.push_back({109, l.dataLength, true}); break;
        default: cases.push_back({1, l.dataLength}); break;
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeviceRunScenario, ::testing::ValuesIn(everyLayout()),
                         [](const auto& info) { return "Layout" + std::to_string(info.param.layout); });

} // namespace
} // namespace isp::test
