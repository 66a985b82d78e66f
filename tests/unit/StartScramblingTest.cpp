/*
 * Checks when StartScrambling turns scrambling on and what it sends to agree a start state with
 * the device. The first tests vary device type, bus and port and look at the scrambleOn flag and
 * the traffic. The later ones leave the device silent, decode what was written, and check that
 * silence or a stop ends the attempts but still leaves scrambling on.
 */
#include <gtest/gtest.h>

#include "link/session/StartScrambling.h"
#include "sim/DeviceScrambler.h"
#include "sim/LoaderPacketReceiver.h"
#include "support/LinkFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::hexBytes;

TEST(StartScrambling, OnlyTheScrambledFamiliesOnASerialPortAgreeAState) {
    struct Case {
        std::uint16_t type;
        bool scrambled;
    };
    // Neighbouring numbers often fall on different sides, such as 27 and 28 or 109 and 110, so the
    // choice cannot be reduced to one threshold.
    const Case cases[] = {{1, true},    {27, true},   {28, false},  {38, false},  {109, false}, {110, true},
                          {159, false}, {165, true},  {166, false}, {168, false}, {169, true},  {189, false},
                          {190, false}, {192, true},  {193, false}, {217, false}, {218, true},  {220, false},
                          {221, true},  {223, false}, {226, false}, {227, true},  {228, false}, {233, false},
                          {238, false}, {239, true},  {241, false}, {242, true},  {247, false}, {248, true}};
    for (const Case& c : cases) {
        test::LinkFixture f(c.type);
        f.tool.run.timeoutMs = 0;
        StartScrambling(f.tool);
        EXPECT_EQ(f.tool.run.scrambleOn, c.scrambled) << "type " << c.type;
        // A type that is not scrambled must get no bytes at all, since its device would not expect
        // the agreement packet.
        EXPECT_EQ(f.writes().empty(), !c.scrambled) << "type " << c.type;
    }
}

TEST(StartScrambling, Type199IsScrambledOnlyWhenConnectedDirectly) {
    for (bool overBus : {false, true}) {
        test::LinkFixture f(199);
        f.tool.firmware.presence.set(199);
        // The first field is true in both runs, so the second alone decides the result.
        f.tool.options.CBrs485 = {true, overBus};
        StartScrambling(f.tool);
        EXPECT_EQ(f.tool.run.scrambleOn, !overBus) << "over the bus " << overBus;
    }
}

TEST(StartScrambling, UsbDevicesAreNeverScrambled) {
    test::LinkFixture f(165);
    // Type 165 is scrambled on a serial port, as the table above shows, so only this zero makes
    // the difference.
    f.tool.run.serialChosen = 0;
    StartScrambling(f.tool);
    EXPECT_FALSE(f.tool.run.scrambleOn);
    EXPECT_TRUE(f.writes().empty());
}

/// What a silent device heard: per attempt, three resynchronising sequences and then the
/// agreement packet with the state plus one more start constant each time, never scrambled.
TEST(StartScrambling, ASilentDeviceGetsFourAttemptsThenScramblingIsOnAnyway) {
    test::LinkFixture f(1);
    // Close to the top of the 32-bit range, so that adding the start constant can wrap: with a
    // constant of 0x10 the sum would be 0.
    const std::uint32_t seed = 0xFFFF'FFF0u;
    const std::uint32_t start = f.tool.settings.link.scramblerStart;
    f.tool.run.scrambleState = seed;
    const std::uint32_t began = f.host.tickMs();
    StartScrambling(f.tool);
    EXPECT_TRUE(f.tool.run.scrambleOn);
    // Silence is not passed on as a timeout; the caller sees a normal run with scrambling on.
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_GE(f.host.tickMs() - began, 4000u);

    // This scrambler is left in its initial state, so the packets decode only if they were sent in
    // the clear.
    sim::DeviceScrambler plain;
    sim::LoaderPacketReceiver receiver(plain);
    std::vector<Bytes> packets;
    const Bytes wire = f.written();
    for (std::uint8_t b : wire)
        if (auto p = receiver.feed(b)) {
            EXPECT_TRUE(p->checkOk);
            packets.push_back(p->payload);
        }
    ASSERT_EQ(packets.size(), 4u);
    std::uint32_t state = seed;
    for (const Bytes& p : packets) {
        state += start;
        // The state follows the command byte C4 with its low byte first.
        EXPECT_EQ(p, (Bytes{0xC4, std::uint8_t(state), std::uint8_t(state >> 8), std::uint8_t(state >> 16),
                            std::uint8_t(state >> 24)}));
    }
    // The state of the last attempt stays in force: the seed plus four times the start constant,
    // modulo 2 to the 32.
    EXPECT_EQ(f.tool.run.scrambleState, state);
    const Bytes resync = hexBytes("00 00 01 00 BA");
    const Bytes attempt = test::concat({resync, resync, resync});
    // Compares only the first 15 bytes, the opening of the first attempt.
    EXPECT_TRUE(std::equal(attempt.begin(), attempt.end(), wire.begin())) << test::hexText(wire);
}

TEST(StartScrambling, AStopEndsTheAttempts) {
    test::LinkFixture f(1);
    f.host.after(300, [&] { f.tool.run.requestStop(); });
    StartScrambling(f.tool);
    // The stop comes at 300 ms, and less than 10 ms may pass before the call returns, so the wait
    // for an answer must notice it at once.
    EXPECT_LT(f.host.tickMs(), 310u);
    EXPECT_TRUE(f.tool.run.scrambleOn);
}

} // namespace
} // namespace isp
