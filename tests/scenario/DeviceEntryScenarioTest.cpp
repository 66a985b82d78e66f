#include <gtest/gtest.h>

#include "link/session/StartScrambling.h"
#include "programming/checks/ReadIspVersion.h"
#include "programming/entry/ConfirmBootLoader.h"
#include "programming/entry/EnterBootLoader.h"
#include "support/DeviceFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

/// The tool's entry of each family against the simulated device of that family, up to the
/// first command on the agreed link: the request at the family's speed, the prompt or the
/// announcement, the confirmation, the scrambler, the ISP module's version.
struct EntryCase {
    std::uint16_t type;
    std::uint32_t layout;
    bool restartEntry; ///< the operator power-cycles the device
};

class DeviceEntryScenario : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DeviceEntryScenario, ReachesTheBootLoaderAndAgreesTheLink) {
    const EntryCase c = GetParam();
    test::DeviceFixture f(sim::DeviceConfig::erased(c.type, c.layout));
    f.tool.firmware.image.kind = EntryKind::Sized;
    f.tool.firmware.image.layout = c.layout;
    f.tool.firmware.image.storedLength = static_cast<std::int32_t>(c.layout + 4);
    f.tool.run.entry.restartEntry = c.restartEntry;
    ASSERT_TRUE(f.open());
    if (c.restartEntry) f.host.after(700, [&f] { f.device.powerCycle(); });

    const EntryOutcome outcome = EnterBootLoader(f.tool);
    ASSERT_EQ(static_cast<int>(outcome), static_cast<int>(EntryOutcome::Entered))
        << "type " << c.type << ": " << f.tool.console.LastText() << " " << f.tool.console.LastStatus();
    ASSERT_FALSE(f.tool.run.timedOut);
    ASSERT_TRUE(ConfirmBootLoader(f.tool)) << "type " << c.type;
    StartScrambling(f.tool);
    ASSERT_FALSE(f.tool.run.timedOut);
    IspVersionReply reply;
    ASSERT_TRUE(ReadIspVersion(f.tool, reply)) << "type " << c.type;
    EXPECT_EQ(reply.hardwareCode, c.type);
    EXPECT_EQ(f.device.counters().badPackets, 0u) << "type " << c.type;
    EXPECT_EQ(f.device.counters().loaderStarts, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Families, DeviceEntryScenario,
    ::testing::Values(EntryCase{1, 8'519, false},    // phrase and speed word at 4800, prompt at 4800
                      EntryCase{1, 8'519, true},     // power-up: prompt at 9600
                      EntryCase{5, 29'632, false},   // 19200
                      EntryCase{18, 54'976, false},  // 57600
                      EntryCase{6, 32'768, true},    // its phrase even under restart entry
                      EntryCase{76, 120'448, false}, // 256 x FF and a request, announcement at 115200
                      EntryCase{90, 65'536, false},  // phrase at 4800, announcement at 4800
                      EntryCase{28, 57'344, true},   // restart only, the link stays plain
                      EntryCase{109, 28'672, true},  // the plain start
                      EntryCase{97, 1'051'712, true}),
    [](const auto& info) {
        return "Type" + std::to_string(info.param.type) + (info.param.restartEntry ? "Restart" : "");
    });

} // namespace
} // namespace isp
