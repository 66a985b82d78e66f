// The device side of the link, against the same example bytes as the tool side.
#include <gtest/gtest.h>

#include "sim/ReplyFrames.h"
#include "support/DeviceDecode.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::framesOf;
using test::hexBytes;
using test::hexText;
using test::packetsOf;

// Runs fixed byte streams through the device side's frame and packet receivers, and checks its
// reply builders against fixed bytes. Requests travel inwards: a frame receiver strips the line
// framing, a packet receiver finds start, length, check and end. Replies travel outwards and are
// compared as hex or ASCII text. Frames and packets are tested apart, so neither test leans on the
// other layer. Only the scrambled packet carries state, held in a scrambler that the receiver
// advances.
TEST(DeviceFrameReceiver, ExampleFramesOfEveryKind) {
    struct Case {
        FrameKind kind;
        const char* frame;
        const char* payload;
        std::uint16_t address;
    };
    // The length byte counts the FF marker too: in Addressed16 a length of 01 is the marker alone,
    // so the payload is empty, while Addressed0's 02 covers FF and 3C.
    const Case cases[] = {
        {FrameKind::Addressed16, "FF FF 01 02 01 FF 37 93", "", 0x0102},
        {FrameKind::Sum8, "FF FF FF 03 81 3C BD", "3C", 255},
        {FrameKind::SLink, "FF 53 7F 0D 00 04 80 00 1B 9C FF 3C 3B 7F", "3C", 127},
        {FrameKind::Crc32, "00 00 00 B7 64 7D", "", 0},
        {FrameKind::Addressed0, "FF FF 00 00 02 FF 3C 6F 66", "3C", 0},
        {FrameKind::HexText, "00 46 4C 57 30 30 31 33 43 43 32 58", "3C", 0},
        {FrameKind::Vg, "56 47 00 04 03 3C FF 7B", "3C", 0},
    };
    for (const auto& c : cases) {
        // Noise first: the receiver must line up on the frame start by itself.
        const auto frames = framesOf(c.kind, test::concat({hexBytes("12 FF 00"), hexBytes(c.frame)}));
        ASSERT_EQ(frames.size(), 1u) << c.frame;
        EXPECT_EQ(hexText(frames[0].payload), c.payload) << c.frame;
        EXPECT_EQ(frames[0].address, c.address) << c.frame;
    }
}

TEST(DeviceFrameReceiver, ABadCheckIsRejected) {
    unsigned rejected = 0;
    // Only the last check byte differs from the good example, 67 for 66. The frame is dropped and
    // counted through the optional out pointer.
    EXPECT_TRUE(framesOf(FrameKind::Addressed0, hexBytes("FF FF 00 00 02 FF 3C 6F 67"), &rejected).empty());
    EXPECT_EQ(rejected, 1u);
    EXPECT_TRUE(framesOf(FrameKind::HexText, hexBytes("00 46 4C 57 30 30 31 33 43 43 33 58")).empty());
}

TEST(DeviceReplies, ExampleReplies) {
    // The reply whose payload after the marker is 2B 33: the tool reads 33 from it.
    const Bytes a16 = sim::addressed16Reply(0x0001, hexBytes("2B 33"));
    EXPECT_EQ(hexText(Bytes(a16.begin(), a16.end() - 2)), "FF FF 00 01 03 FF 2B 33");
    // Seven bytes print as 20 characters, so the comparison stops before the check bytes.
    EXPECT_EQ(hexText(sim::crc32Reply(hexBytes("2B 44"), true, 1)).substr(0, 20), "00 05 FF E1 FF 2B 44");
    EXPECT_EQ(hexText(sim::addressed0Reply(hexBytes("3C"))), "FF FF 00 00 02 FF 3C 6F 66");
    const Bytes text = sim::hexTextReply(hexBytes("3C"));
    EXPECT_EQ(std::string(text.begin() + 1, text.end()), "fl0013CC2X");
    const Bytes s = sim::sLinkReply(5, sim::sLinkAck());
    // 85 is address 5 with the top bit set, and 08 counts the whole reply from 53 to the two check
    // bytes cut off here.
    EXPECT_EQ(hexText(Bytes(s.begin(), s.end() - 2)), "53 85 08 00 04 40");
}

TEST(DevicePacketReceiver, ExamplePackets) {
    struct Case {
        const char* stream;
        const char* payload;
    };
    const Case cases[] = {
        {"00 00 00 00 55 6B A4 00 69", ""},
        {"00 00 00 02 00 55 3C 0C DC 00 69", "00 3C"},
        {"37 00 00 00 00 00 02 00 55 3C 0C DC 00 69", "00 3C"}, // noise and extra zeros first
    };
    for (const auto& c : cases) {
        const auto got = packetsOf(hexBytes(c.stream));
        ASSERT_EQ(got.size(), 1u) << c.stream;
        EXPECT_TRUE(got[0].checkOk) << c.stream;
        EXPECT_EQ(hexText(got[0].payload), c.payload) << c.stream;
    }
    // DD replaces DC in the check. Unlike a bad frame, the packet is still delivered, with checkOk
    // false, so the caller decides how to answer.
    const auto bad = packetsOf(hexBytes("00 00 00 02 00 55 3C 0C DD 00 69"));
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_FALSE(bad[0].checkOk);
    EXPECT_TRUE(packetsOf(hexBytes("00 00 00 02 00 00 69 00 00 00 01 41")).empty()) << "a zero not followed by 55 breaks off";
}

TEST(DevicePacketReceiver, UnscramblesWithTheSharedState) {
    // The packet the tool builds for 11 22 from the state 0x11 (see the tool's packet tests).
    sim::DeviceScrambler scrambler{true, 0x11, 0x5A3C96E1};
    sim::LoaderPacketReceiver receiver(scrambler);
    std::optional<sim::ReceivedPacket> got;
    // Each feed overwrites the result, so the packet must complete exactly on the final 69. The
    // first payload byte 11 travels as 00 and is therefore followed by 55, which must be removed
    // before unscrambling.
    for (std::uint8_t b : hexBytes("00 00 00 02 00 55 8C A5 87 00 69")) got = receiver.feed(b);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->checkOk);
    EXPECT_EQ(hexText(got->payload), "11 22");
    EXPECT_EQ(scrambler.state, 0xF27FB208u);
}

} // namespace
} // namespace isp
