/*
 * Sends commands through SendCommand over a simulated line and unscrambles them at the far end
 * with a separate scrambler. Both ends start from the same state and step and advance with the
 * bytes they handle, so one step too many on either side spoils what follows. Completed packets
 * collect in received while virtual time passes, so each test sleeps before it looks at them.
 */
#include <gtest/gtest.h>

#include <random>

#include "link/session/SendCommand.h"
#include "sim/LoaderPacketReceiver.h"
#include "support/LinkFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;

/// A boot loader's receiving half on the far end of the line.
struct ScrambledLink : test::LinkFixture {
    static constexpr std::uint32_t kSeed = 0x7A31C0DE;

    ScrambledLink() : LinkFixture(1) {
        tool.run.scrambleOn = true;
        tool.run.scrambleState = kSeed;
        // The step comes from the tool's own settings, so both ends advance alike.
        device = {true, kSeed, tool.settings.link.scramblerStep};
        line.device().onReceive = [this](std::uint8_t b, const sim::LineSettings&) {
            if (auto packet = receiver.feed(b)) received.push_back(*packet);
        };
    }

    sim::DeviceScrambler device;
    // Built from device, which must therefore be declared first. Later changes to device have to
    // reach the receiver.
    sim::LoaderPacketReceiver receiver{device};
    std::vector<sim::ReceivedPacket> received;
};

TEST(ScrambledLinkScenario, BothSidesStayInStepOverThousandsOfPackets) {
    ScrambledLink link;
    std::mt19937 random(7);
    std::vector<Bytes> sent;
    for (int n = 0; n < 3000; ++n) {
        // Up to 255 bytes, many of them zero: long packets go out in pieces.
        Bytes payload(random() % 256);
        // About a third of the bytes are zero; the fixed seed repeats the same payloads on each
        // run.
        for (auto& b : payload) b = random() % 3 == 0 ? 0 : static_cast<std::uint8_t>(random());
        ASSERT_TRUE(SendCommand(link.tool, payload, 0));
        sent.push_back(payload);
        link.host.sleepMs(40);
    }
    ASSERT_EQ(link.received.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_TRUE(link.received[i].checkOk) << "packet " << i;
        ASSERT_EQ(link.received[i].payload, sent[i]) << "packet " << i;
    }
    // Also catches a step taken after the last packet, which no packet check would show.
    EXPECT_EQ(link.device.state, link.tool.run.scrambleState);
}

TEST(ScrambledLinkScenario, ASwitchedOffScramblerLeavesTheStateWhereItWas) {
    ScrambledLink link;
    SendCommand(link.tool, Bytes{0x57, 0x01}, 0);
    link.host.sleepMs(20);
    // Switched only after the sleep, so the first packet is received while both ends still
    // scramble. Had either state moved during the plain packet, the third would fail its check.
    link.tool.run.scrambleOn = false;
    link.device.on = false;
    SendCommand(link.tool, Bytes{0xC4, 1, 2, 3, 4}, 0);
    link.host.sleepMs(20);
    link.tool.run.scrambleOn = true;
    link.device.on = true;
    SendCommand(link.tool, Bytes{0x57, 0x02}, 0);
    link.host.sleepMs(20);
    ASSERT_EQ(link.received.size(), 3u);
    for (const auto& p : link.received) EXPECT_TRUE(p.checkOk);
    EXPECT_EQ(link.received[1].payload, (Bytes{0xC4, 1, 2, 3, 4}));
    EXPECT_EQ(link.received[2].payload, (Bytes{0x57, 0x02}));
}

// Nothing in the exchange makes up the one-step lead, so the twentieth packet fails like the
// first.
TEST(ScrambledLinkScenario, ADeviceThatMissedAByteFailsEveryLaterCheck) {
    ScrambledLink link;
    link.device.unscramble(0x00); // one step ahead of the tool
    for (int n = 0; n < 20; ++n) SendCommand(link.tool, Bytes{0x57, static_cast<std::uint8_t>(n), 0x10}, 0);
    link.host.sleepMs(100);
    for (const auto& p : link.received) EXPECT_FALSE(p.checkOk);
}

} // namespace
} // namespace isp
