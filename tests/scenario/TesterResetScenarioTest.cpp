#include <gtest/gtest.h>

#include "programming/entry/TesterEntry.h"
#include "sim/FrameReceiver.h"
#include "support/DeviceFixture.h"
#include "support/WireRecorder.h"

namespace isp {
namespace ISP_TEST_FILE {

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

/// A control panel on its tester bus, with what the tool writes and every opening of its port
/// written down.
struct PanelOnTesterBus : ResettableDevice {
    explicit PanelOnTesterBus(std::uint16_t type = 166) : ResettableDevice(type) {
        tool.serial.attach(wire);
        toolListensAt(115200);
        tool.link.markerFlag = true;
    }
    /// The payloads of the frames the tool wrote, in order.
    [[nodiscard]] std::vector<test::Bytes> frames() const {
        sim::FrameReceiver receiver(FrameKind::Crc32);
        std::vector<test::Bytes> out;
        for (std::uint8_t b : wire.all())
            if (auto frame = receiver.feed(b)) out.push_back(frame->payload);
        return out;
    }

    test::WireRecorder wire{line.host(), host};
};

TEST(ResetTesterBusScenario, TheBusIsArmedWithItsCodeComplementedAndThePanelComesBackInItsBootLoader) {
    PanelOnTesterBus f;
    const std::uint32_t start = f.host.tickMs();
    f.wire.opens.clear();

    ResetTesterBus(f.tool);

    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_LT(f.host.tickMs() - start, 24'000u);
    const auto& query = f.tool.settings.entry.testerBusQuery;
    const auto frames = f.frames();
    // The query without the marker, the arming (FE and four bytes), the query that resets.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], query);
    ASSERT_EQ(frames[1].size(), 5u);
    EXPECT_EQ(frames[1][0], 0xFE);
    EXPECT_EQ(frames[2], query);
    // Only the right complement arms the bus: the panel did reset.
    EXPECT_EQ(f.device.counters().resets, 1u);
    EXPECT_EQ(f.device.mode(), sim::DeviceMode::BootLoader);
    // Gone four times in a row, then four openings in a row that succeeded, and the port open.
    EXPECT_EQ(f.wire.opens.size(), 4u);
    EXPECT_TRUE(f.line.host().isOpen());
    EXPECT_TRUE(f.tool.link.markerFlag);
}

TEST(ResetTesterBusScenario, WithoutTheBusAnswerNothingMoreIsSent) {
    PanelOnTesterBus f;
    f.device.faults().silent = true;

    ResetTesterBus(f.tool);

    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_EQ(f.frames(), std::vector<test::Bytes>{f.tool.settings.entry.testerBusQuery});
    EXPECT_EQ(f.device.counters().resets, 0u);
    EXPECT_TRUE(f.tool.link.markerFlag);
}

} // namespace
} // namespace isp
