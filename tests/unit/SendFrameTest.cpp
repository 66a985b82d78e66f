/*
 * Checks the lowest send step: how a payload becomes one or two port writes, what the pause
 * argument does, and which receive state a send clears. Writes are compared one by one, since
 * their boundaries matter as much as their bytes. The last cases feed replies through ReceiveByte
 * to show that a new request starts with empty buffers and a zero count.
 */
#include <gtest/gtest.h>

#include "link/session/SendFrame.h"
#include "sim/ReplyFrames.h"
#include "support/LinkFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::hexBytes;
using test::LinkFixture;

TEST(SendFrame, FramedKindsGoOutInOneWrite) {
    LinkFixture f(195);
    f.tool.run.busAddress = 0x0102;
    EXPECT_TRUE(SendFrame(f.tool, {}, 0));
    ASSERT_EQ(f.writes().size(), 1u);
    // Even an empty payload makes a full frame; the bus address 0x0102 goes out high byte first.
    EXPECT_EQ(test::hexText(f.writes()[0]), "FF FF 01 02 01 FF 37 93");
}

TEST(SendFrame, APauseHoldsBackTheLastByteAndDiscardsWhatArrivesMeanwhile) {
    LinkFixture f(1);
    // The byte arrives 50 ms into the 200 ms pause, between the write of the first seven bytes and
    // that of the last.
    f.host.after(50, [&] { f.deviceSends(hexBytes("2B")); });
    const std::uint32_t start = f.host.tickMs();
    EXPECT_TRUE(SendFrame(f.tool, Bytes(8, 0xFF), 200));
    EXPECT_GE(f.host.tickMs() - start, 200u);
    ASSERT_EQ(f.writes().size(), 2u);
    EXPECT_EQ(f.writes()[0], Bytes(7, 0xFF));
    EXPECT_EQ(f.writes()[1], Bytes(1, 0xFF));
    EXPECT_EQ(f.receive(10), Bytes{}) << "the byte that came during the pause was discarded";
}

TEST(SendFrame, TextAndVgFramesGoOutAtOnceWithoutPause) {
    for (std::uint16_t type : {24, 94}) {
        LinkFixture f(type);
        const std::uint32_t start = f.host.tickMs();
        EXPECT_TRUE(SendFrame(f.tool, hexBytes("3C"), 200));
        EXPECT_LT(f.host.tickMs() - start, 200u) << type;
        ASSERT_EQ(f.writes().size(), 1u) << type;
    }
    LinkFixture text(24);
    SendFrame(text.tool, hexBytes("3C"), 0);
    // The payload byte 3C travels as its two hex characters, 33 43.
    EXPECT_EQ(test::hexText(text.writes()[0]), "00 46 4C 57 30 30 31 33 43 43 32 58");
}

TEST(SendFrame, FramedKindsForgetTheReplyBeingCollected) {
    LinkFixture f(195);
    const Bytes reply = sim::addressed16Reply(5, hexBytes("2B 33 34"));
    // A reply of ten bytes, then the first 6 bytes of another: every port byte is read, so
    // unread reply bytes wait in the ring and half a frame in the accumulator.
    const Bytes first = sim::addressed16Reply(5, hexBytes("2B 01 02 03 04 05 06 07 08 09 0A"));
    f.deviceSends(first);
    f.deviceSends(Bytes(reply.begin(), reply.begin() + 6));
    f.host.sleepMs(20);
    std::uint8_t b = 0;
    for (std::size_t i = 0; i < first.size() + 6; ++i) ReceiveByte(f.tool, b);
    ASSERT_FALSE(f.tool.link.ring.empty());
    ASSERT_GT(f.tool.link.accumulator.size(), 0u);

    // Had the six old bytes stayed in the accumulator, the next reply would be joined to them and
    // could not be decoded.
    EXPECT_TRUE(SendFrame(f.tool, hexBytes("01"), 0));
    EXPECT_TRUE(f.tool.link.ring.empty());
    EXPECT_EQ(ReceivedSinceSend(f.tool), 0);
    f.deviceSends(reply);
    EXPECT_EQ(f.receive(), hexBytes("33 34"));
    // The count is of raw port bytes, frame included, not of the two data bytes delivered.
    EXPECT_EQ(ReceivedSinceSend(f.tool), reply.size());
}

TEST(SendFrame, APayloadTooLongForItsFamilyIsNotSent) {
    LinkFixture f(195);
    EXPECT_FALSE(SendFrame(f.tool, Bytes(248, 1), 0));
    // The refusal comes before anything is written. Type 1 takes the same 248 bytes below, because
    // its payload needs no frame.
    EXPECT_TRUE(f.writes().empty());
    f.tool.run.deviceType = 1;
    EXPECT_TRUE(SendFrame(f.tool, Bytes(248, 1), 0));
}

} // namespace
} // namespace isp
