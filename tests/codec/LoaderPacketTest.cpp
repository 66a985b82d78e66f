/*
 * Checks the packets sent to the loader: three zero bytes, a length, the data, two check bytes and
 * the end mark 00 69. A zero byte inside the packet is followed by 55, so it cannot be taken for
 * the start of the end mark. The LinkScrambler is passed by reference and keeps its state from one
 * packet to the next, so the order of packets matters while it is on.
 */
#include <gtest/gtest.h>

#include "link/LoaderPacket.h"
#include "link/PacketCheck.h"
#include "support/ByteText.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::hexBytes;
using test::hexText;

constexpr std::uint32_t kStep = 0x5A3C96E1;

std::string packetOf(const Bytes& payload, LinkScrambler& scrambler) {
    FrameBytes out;
    EXPECT_TRUE(BuildLoaderPacket(payload, scrambler, out));
    return hexText(out.span());
}

TEST(PacketCheck, RegistersOverAbc) {
    PacketCheck check;
    check.add(test::textBytes("abc"));
    EXPECT_EQ(check.r1, 0x74);
    EXPECT_EQ(check.r2, 0x83);
}

TEST(LoaderPacket, PlainPacketsAndStuffing) {
    struct Case {
        const char* name;
        const char* payload;
        const char* packet;
    };
    const Case cases[] = {
        {"empty: the zero length is stuffed", "", "00 00 00 00 55 6B A4 00 69"},
        {"zero data bytes are stuffed", "00 3C", "00 00 00 02 00 55 3C 0C DC 00 69"},
    };
    for (const auto& c : cases) {
        LinkScrambler off;
        EXPECT_EQ(packetOf(hexBytes(c.payload), off), c.packet) << c.name;
    }
}

TEST(LoaderPacket, ScrambledBytesAdvanceTheStateAndZeroAfterScramblingIsStuffed) {
    // With s0 = 0x11 the plain byte 11 goes out as 00 and must be stuffed although it is not 0.
    LinkScrambler scrambler{true, 0x11, kStep};
    EXPECT_EQ(packetOf(hexBytes("11 22"), scrambler), "00 00 00 02 00 55 8C A5 87 00 69");
    EXPECT_EQ(scrambler.state, 0xF27FB208u); // four scrambled bytes: two data, two check
}

TEST(LoaderPacket, SamePayloadRepeatsOnlyWhileTheScramblerIsOff) {
    const Bytes payload = hexBytes("57 00 00 10 AA");
    LinkScrambler off{false, 1234, kStep};
    EXPECT_EQ(packetOf(payload, off), packetOf(payload, off));
    EXPECT_EQ(off.state, 1234u);
    LinkScrambler on{true, 1234, kStep};
    // The second packet starts from the state the first one left, so the texts differ in whichever
    // order the two calls run.
    EXPECT_NE(packetOf(payload, on), packetOf(payload, on));
}

TEST(LoaderPacket, WorstCaseLengthAndRefusal) {
    LinkScrambler off;
    FrameBytes out;
    ASSERT_TRUE(BuildLoaderPacket(Bytes(255, 0x00), off, out));
    // 00 00 00, then length, data and (here) the check bytes: only zero bytes are stuffed.
    EXPECT_LE(out.size(), kMaxLoaderPacket);
    // The parts add up to 518 bytes; the length FF needs no stuffing, and a zero check byte would
    // add one more.
    EXPECT_GE(out.size(), 3 + 1 + 2 * 255 + 2 + 2u);
    EXPECT_EQ(out[out.size() - 2], 0x00);
    EXPECT_EQ(out[out.size() - 1], 0x69);
    EXPECT_FALSE(BuildLoaderPacket(Bytes(256, 1), off, out));
    // The buffer held the packet just built, so a refusal has to clear it.
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace isp
