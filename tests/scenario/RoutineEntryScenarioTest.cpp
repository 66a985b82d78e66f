// Whole unattended runs of the families entered by a device routine: the modem boards tried at
// three speeds, the families tried at a list of speeds and parities, and the power-cycled
// announcement of type 51; with the entry request and, where the family allows it, with
// restart entry. Each run must leave the device holding the new image.
#include <gtest/gtest.h>

#include <string>

#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"
#include "support/CommandLineRun.h"

namespace isp::test {
namespace ISP_TEST_FILE {

constexpr std::uint32_t kLayout = 6'471; // the smallest sized layout keeps every run short

enum class Entry : std::uint8_t {
    Request,  ///< the tool's request starts the boot loader
    Service,  ///< the operator switches the device off and on when asked (type 51)
    Restart,  ///< restart entry: the operator power-cycles the device
};

struct RoutineCase {
    std::uint16_t type;
    Entry entry;
    const char* why;
};

/// The line of the speed step each family takes once its boot loader answered; none for the
/// families that stay at their entry speed.
const char* speedStepOf(std::uint16_t type) {
    switch (type) {
    case 12: case 25: case 27: case 29: case 30: case 33: case 36: case 37: case 40: case 42: case 61:
        return "Increase RS speed";
    case 21: return "Setting up RS 6400 bps";
    case 49: case 92: return "Setting up RS 19200 bps";
    case 52: return "Setting up RS 38400 bps";
    default: return nullptr;
    }
}

Bytes imageOf(std::uint16_t type, const std::string& version, std::uint32_t seed) {
    return sizedImage(kLayout, type, version, seed);
}

class RoutineEntryScenario : public testing::TestWithParam<RoutineCase> {};

TEST_P(RoutineEntryScenario, TheDeviceEndsUpHoldingTheImage) {
    const RoutineCase& c = GetParam();
    SCOPED_TRACE(c.why);
    const Bytes older = imageOf(c.type, "1.00", 1);
    const Bytes newer = imageOf(c.type, "1.01", 2);
    sim::DeviceConfig config = sim::DeviceConfig::holding(c.type, older);
    config.knownImages = {newer};
    CommandLineRun run(newer, EntryKind::Sized, config);
    if (c.entry == Entry::Restart) {
        run.tool.options.CBrst.visible = true;
        run.tool.options.CBrst.checked = true;
        run.host.after(1'000, [&run] { run.device.powerCycle(); });
    }
    if (c.entry == Entry::Service) run.host.after(1'000, [&run] { run.device.serviceFunction(); });

    EXPECT_EQ(run.run() & 0xFF, 6u) << run.console();

    const std::string console = run.console();
    const char* speedStep = speedStepOf(c.type);
    EXPECT_EQ(console.find("RS speed") != std::string::npos || console.find("Setting up RS") != std::string::npos,
              speedStep != nullptr) << console;
    if (speedStep != nullptr) EXPECT_NE(console.find(std::string(speedStep) + " | ok"), std::string::npos) << console;

    EXPECT_TRUE(run.device.memory() == newer);
    EXPECT_TRUE(run.device.restarted());
    EXPECT_TRUE(run.device.counters().unknown.empty());
    EXPECT_EQ(run.device.counters().badPackets, 0u);
}

std::string caseName(const testing::TestParamInfo<RoutineCase>& info) {
    const char* entry[] = {"", "PowerCycled", "Restart"};
    return "Type" + std::to_string(info.param.type) + entry[static_cast<int>(info.param.entry)];
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, RoutineEntryScenario,
    testing::Values(
        RoutineCase{12, Entry::Request, "speed word, first attempt at 19200"},
        RoutineCase{25, Entry::Request, "as 12"}, RoutineCase{27, Entry::Request, "as 12"},
        RoutineCase{33, Entry::Request, "as 12"}, RoutineCase{36, Entry::Request, "as 12"},
        RoutineCase{40, Entry::Request, "listens at 9600: second attempt, word 8631"},
        RoutineCase{61, Entry::Request, "as 12"},
        RoutineCase{12, Entry::Restart, "nothing sent, prompt at 19200"},
        RoutineCase{40, Entry::Restart, "as 12"}, RoutineCase{61, Entry::Restart, "as 12"},
        RoutineCase{29, Entry::Request, "speed byte 0; finishes by itself in its boot loader"},
        RoutineCase{30, Entry::Request, "as 29"},
        RoutineCase{37, Entry::Request, "listens at 9600: factor 3, answer at 19200"},
        RoutineCase{42, Entry::Request, "as 37"},
        RoutineCase{29, Entry::Restart, "nothing sent, prompt at 19200"},
        RoutineCase{42, Entry::Restart, "as 29"},
        RoutineCase{21, Entry::Request, "4800 DB 00, raised to 6400"},
        RoutineCase{21, Entry::Restart, "prompt at 4800"},
        RoutineCase{22, Entry::Request, "38400 C0 00"}, RoutineCase{23, Entry::Request, "as 22"},
        RoutineCase{22, Entry::Restart, "prompt at 4800"},
        RoutineCase{35, Entry::Request, "14-byte phrase, 9A 0E"},
        RoutineCase{103, Entry::Request, "9A 0F"}, RoutineCase{127, Entry::Request, "9A 10"},
        RoutineCase{35, Entry::Restart, "prompt at 115200"},
        RoutineCase{127, Entry::Restart, "as 35"},
        RoutineCase{102, Entry::Restart, "restart only; says \"run\" after finishing by itself"},
        RoutineCase{123, Entry::Restart, "restart only"},
        RoutineCase{49, Entry::Request, "answers only at its second speed, 19200 C9 00"},
        RoutineCase{49, Entry::Restart, "prompt at 4800"},
        RoutineCase{52, Entry::Request, "4800 DB 00, raised to 38400"},
        RoutineCase{52, Entry::Restart, "prompt at 4800"},
        RoutineCase{65, Entry::Request, "9600 FF B2"},
        RoutineCase{65, Entry::Restart, "prompt at 19200"},
        RoutineCase{92, Entry::Request, "even parity, answers only at its second speed, 4800 DB 00"},
        RoutineCase{92, Entry::Restart, "prompt at 4800"},
        RoutineCase{51, Entry::Service, "announces at 57600 after the power cycle"},
        RoutineCase{51, Entry::Restart, "prompt at 19200"}),
    caseName);

} // namespace
} // namespace isp::test
