#include <gtest/gtest.h>

#include "devices/TypeSet.h"
#include "link/FrameKind.h"
#include "link/session/StartScrambling.h"
#include "programming/bus/BusExpanderEntry.h"
#include "programming/checks/ReadIspVersion.h"
#include "programming/entry/ConfirmBootLoader.h"
#include "programming/entry/EnterBootLoader.h"
#include "programming/entry/EntryTypeSets.h"
#include "programming/entry/ReconnectConverter.h"
#include "sim/DeviceFamily.h"
#include "support/DeviceFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

constexpr std::uint32_t kLayout = 29'632; // its boot loaders confirm with "ISP-Ready"

// The operator's part: the service function, or switching the device off and on.
constexpr TypeSet kServiceFamilies{{2}, {4}, {44}, {45}, {51}, {110}, {53, 55}};
// Restart-only, but the tool resets it into its boot loader itself: nobody switches it off.
constexpr TypeSet kResetByTool{{179}};

/// Everything from the entry request to the first boot-loader answer, as the driver runs it.
struct EntryRun : test::DeviceFixture {
    explicit EntryRun(std::uint16_t type) : DeviceFixture(sim::DeviceConfig::erased(type, kLayout)) {
        if (type == 199) tool.firmware.presence.set(199); // programmed directly
        tool.firmware.image.storedLength = kLayout + 4;
        tool.firmware.image.layout = kLayout;
        tool.run.entry.restartEntry = IsRestartOnly(tool, type);
        tool.link.markerFlag = true; // as every run starts
        toolListensAt(115200);
        // Type 117 has nothing to wait for: its boot loader must be up before the confirmation.
        if (tool.run.entry.restartEntry && type == 117) device.powerCycle();
        else if (tool.run.entry.restartEntry && !kResetByTool.contains(type))
            host.after(3000, [this] { device.powerCycle(); });
        if (kServiceFamilies.contains(type) && !tool.run.entry.restartEntry)
            host.after(3000, [this] { device.serviceFunction(); });
    }

    /// Entry, confirmation, reconnection and handshake; then the ISP module must answer.
    void run() {
        ASSERT_EQ(EnterBootLoader(tool), EntryOutcome::Entered);
        ASSERT_TRUE(ConfirmBootLoader(tool));
        ASSERT_TRUE(ReconnectConverter(tool));
        // The handshake itself leaves the scrambler off for the families whose link is plain.
        StartScrambling(tool);
        ASSERT_FALSE(tool.run.timedOut);
        IspVersionReply reply;
        ASSERT_TRUE(ReadIspVersion(tool, reply));
        EXPECT_EQ(reply.hardwareCode, device.config().type);
    }
};

TEST(EntryScenario, EveryFamilyTheSimulatorPlaysEntersAndAnswersTheIspModule) {
    unsigned played = 0;
    for (std::uint16_t type = 1; type < 263; ++type) {
        // Expanders are played on their bus and USB devices over USB: their own run tests cover them.
        if (!sim::familyProfile(type) || IsBusExpanderType(type) || hidLayoutOf(type) != HidLayout::None) continue;
        SCOPED_TRACE("type " + std::to_string(type));
        EntryRun f(type);
        f.run();
        ++played;
    }
    EXPECT_GE(played, 90u); // nearly all of both families
}

} // namespace
} // namespace isp
