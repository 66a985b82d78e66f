#include <gtest/gtest.h>

#include "programming/TesterEntry.h"
#include "support/DeviceFixture.h"

namespace isp {
namespace {

constexpr std::uint32_t kLayout = 29'632;

/// A device whose USB serial port follows it (as the fixture wires it): gone while it
/// restarts, back when it runs.
struct ResettableDevice : test::DeviceFixture {
    explicit ResettableDevice(std::uint16_t type) : DeviceFixture(sim::DeviceConfig::erased(type, kLayout)) {
        toolListensAt(57600);
    }
};

TEST(ResetTesterScenario, TheTesterRestartsAndItsPortIsOpenAgain) {
    ResettableDevice f(17);
    ResetTester(f.tool);
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_EQ(f.device.counters().resets, 1u);
    EXPECT_TRUE(f.line.host().isOpen());
    EXPECT_EQ(f.device.mode(), sim::DeviceMode::Firmware);
}

TEST(ResetTesterScenario, ADeviceThatIgnoresTheRequestEndsInATimeOut) {
    ResettableDevice f(12); // a modem board: no reset request of its own
    ResetTester(f.tool);
    EXPECT_TRUE(f.tool.run.timedOut);
    EXPECT_FALSE(f.tool.run.stopRequested);
    EXPECT_EQ(f.device.counters().resets, 0u);
}

} // namespace
} // namespace isp
