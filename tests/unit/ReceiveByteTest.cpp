/*
 * Queues device replies on a simulated line and checks what the receive path makes of them for
 * different device types, either through the fixture's receive or by calling ReceiveByte directly.
 * Framing is taken off on the way, and the tests then look at what reading leaves in tool.link,
 * such as the received count and the pending level. The FlushLink tests cover the opposite job:
 * waiting for the line to fall quiet and then emptying the ring, the accumulator and the counters.
 * Time is the fixture's host clock, so waits are measured in its ticks.
 */
#include <gtest/gtest.h>

#include <functional>

#include "link/session/FlushLink.h"
#include "link/session/SendCommand.h"
#include "link/session/SendFrame.h"
#include "sim/ReplyFrames.h"
#include "support/LinkFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::hexBytes;
using test::LinkFixture;

TEST(ReceiveByte, DecodesTheRepliesOfEachFamilyFromTheLine) {
    struct Case {
        const char* name;
        std::uint16_t type;
        Bytes reply;
        Bytes delivered;
    };
    // In the Addressed16, Sum8 and Crc32 rows the first payload byte is a reply code and is not
    // delivered: 2B 33 gives 33. HexText, Raw and the unframed rows keep every byte. Two rows
    // change a byte: the SLink data letter 'Y' (59) arrives as 56, and the Addressed0 code 2D
    // arrives as "+".
    const Case cases[] = {
        {"Addressed16", 195, sim::addressed16Reply(1, hexBytes("2B 33")), hexBytes("33")},
        {"Sum8", 159, sim::sum8Reply(0, hexBytes("2B 33 34")), hexBytes("33 34")},
        {"SLink", 190, sim::sLinkReply(3, sim::sLinkAck()), test::textBytes("+")},
        {"SLink data", 217, sim::sLinkReply(3, sim::sLinkData('Y', hexBytes("31 32"))), hexBytes("56 31 32")},
        {"Crc32", 166, sim::crc32Reply(hexBytes("49 50 51"), false, 0), hexBytes("50 51")},
        {"Addressed0", 211, sim::addressed0Reply(hexBytes("2D")), test::textBytes("+")},
        {"HexText", 86, sim::hexTextReply(hexBytes("00 7F 80")), hexBytes("00 7F 80")},
        {"Raw", 1, hexBytes("2B 3F"), hexBytes("2B 3F")},
        {"Vg answers unframed", 95, hexBytes("2B"), hexBytes("2B")},
        {"189 answers unframed", 189, hexBytes("FF FF 2B"), hexBytes("FF FF 2B")},
    };
    for (const auto& c : cases) {
        LinkFixture f(c.type);
        f.deviceSends(c.reply);
        EXPECT_EQ(f.receive(), c.delivered) << c.name;
    }
}

TEST(ReceiveByte, UnreadReplyBytesComeOutWithoutNewPortBytes) {
    LinkFixture f(195);
    f.deviceSends(sim::addressed16Reply(1, hexBytes("2B 0A 0B 0C")));
    f.host.sleepMs(20);
    Bytes got;
    std::uint8_t b = 0;
    // The first eleven calls only collect the frame. The twelfth completes it and hands out 0A at
    // once, while 0B and 0C stay held in the link.
    for (int i = 0; i < 12; ++i) // one port byte per call: the frame is 12 bytes
        if (ReceiveByte(f.tool, b)) got.push_back(b);
    EXPECT_EQ(got, hexBytes("0A"));
    std::uint8_t probe = 0;
    // With the port proved empty, the bytes read by the loop below can only come from what the
    // link already holds.
    ASSERT_FALSE(f.tool.serial.RSread(probe)) << "the port has nothing more";
    while (ReceiveByte(f.tool, b)) got.push_back(b);
    EXPECT_EQ(got, hexBytes("0A 0B 0C"));
}

TEST(ReceiveByte, ReceivedSinceSendCountsEveryAnsweringDevice) {
    LinkFixture f(195);
    // The count starts over at a send, so this frame sets the zero point for the sizes below.
    SendFrame(f.tool, hexBytes("3F"), 0);
    const Bytes one = sim::addressed16Reply(4, hexBytes("2B 01"));
    f.deviceSends(one);
    f.receive();
    EXPECT_EQ(ReceivedSinceSend(f.tool), one.size());
    f.deviceSends(sim::addressed16Reply(9, hexBytes("2B 01")));
    f.receive();
    // Both replies carry two payload bytes and so have the same length. The total doubles because
    // receiving a second device's reply, without a new send, adds to the count.
    EXPECT_EQ(ReceivedSinceSend(f.tool), 2 * one.size());
}

TEST(ReceiveByte, Crc32ReplyToAForwardedCommand) {
    LinkFixture f(167);
    f.tool.link.markerFlag = true;
    // The last argument is the forwarding level. It stays in pendingLevel until the reply made
    // with the same level has been received, which sets it back to 0.
    ASSERT_TRUE(SendCommand(f.tool, hexBytes("49"), 1));
    EXPECT_EQ(f.tool.link.pendingLevel, 1);
    f.deviceSends(sim::crc32Reply(hexBytes("2B 44"), true, 1));
    EXPECT_EQ(f.receive(), hexBytes("44"));
    EXPECT_EQ(LastReplyCode(f.tool), 0x2B);
    EXPECT_EQ(f.tool.link.pendingLevel, 0);
}

TEST(ReceiveByte, UsbDevicesReadTheLastInputMessageOnly) {
    LinkFixture f(41);
    f.tool.run.serialChosen = 0;
    f.deviceSends(hexBytes("55 55")); // serial bytes are not read on the USB path
    // The message is longer than its content: byte 2 holds the count 3, and the data starts at
    // index 3. Only 07 08 09 may come out, not the zeros that fill the rest.
    Bytes piece(63, 0);
    piece[0] = 0x80;
    piece[1] = 0x00;
    piece[2] = 3;
    piece[3] = 7;
    piece[4] = 8;
    piece[5] = 9;
    HidReportArrived(f.tool, 1, piece);
    EXPECT_EQ(f.receive(), hexBytes("07 08 09"));
    // An empty ring shows that the 55 55 waiting on the serial line was not pulled in along the
    // way.
    EXPECT_TRUE(f.tool.link.ring.empty());

    f.tool.run.serialChosen = 1;
    HidReportArrived(f.tool, 1, piece);
    f.tool.run.serialChosen = 0;
    EXPECT_EQ(f.receive(), Bytes{}) << "reports are ignored while the device is on a serial port";
}

TEST(FlushLink, WaitsForQuietThenForgetsEverything) {
    LinkFixture f(86);
    const std::uint32_t lastByteAt = 1800;
    // Seven bytes arrive 300 ms apart, each gap shorter than the 800 ms of quiet that ends the
    // flush. The wait therefore runs from the last byte: 1800 + 800 = 2600 ms, with 20 ms allowed
    // for polling steps.
    for (std::uint32_t t = 0; t <= lastByteAt; t += 300) f.host.after(t, [&] { f.deviceSends(hexBytes("00")); });
    f.tool.link.textCount = 5;
    f.tool.link.hid.count = 9;
    f.tool.link.ring.push(1);
    f.tool.link.accumulator.append(2);
    f.tool.link.receivedCount = 3;
    const std::uint32_t start = f.host.tickMs();
    FlushLink(f.tool);
    const std::uint32_t took = f.host.tickMs() - start;
    EXPECT_GE(took, lastByteAt + 800);
    EXPECT_LE(took, lastByteAt + 820);
    // Reaching quiet is the normal end of a flush, so it must not be left marked as a timeout.
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_TRUE(f.tool.link.ring.empty());
    EXPECT_EQ(f.tool.link.accumulator.size(), 0u);
    EXPECT_EQ(f.tool.link.receivedCount, 0);
    EXPECT_EQ(f.tool.link.textCount, 0);
    EXPECT_EQ(f.tool.link.hid.count, 0u);
}

TEST(FlushLink, ALineThatNeverFallsQuietEndsOnlyAnAutomaticRun) {
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "with an operator");
        LinkFixture f(1);
        f.tool.run.autoMode = automatic;
        f.tool.console.AMadd("Verifying");
        // The function schedules itself again every 100 ms through a reference to this variable,
        // so the variable has to stay alive for as long as the host runs events.
        std::function<void()> babble = [&] {
            f.deviceSends(hexBytes("2B"));
            f.host.after(100, babble);
        };
        babble();
        // This ends the attended run, which would otherwise wait for as long as the babble lasts.
        // The automatic run must be over long before, so its stopRequested comes from FlushLink
        // itself.
        f.host.after(120'000, [&] { f.tool.run.requestStop(); });
        f.tool.link.ring.push(1);
        FlushLink(f.tool);
        EXPECT_EQ(f.host.tickMs() < 100'000, automatic);
        EXPECT_EQ(f.tool.console.LastText() == "The line did not fall quiet in 30 s",
                  automatic);
        EXPECT_TRUE(f.tool.run.stopRequested);
        EXPECT_TRUE(f.tool.link.ring.empty());
    }
}

TEST(FlushLink, AStopEndsTheWaitAndStillForgetsEverything) {
    LinkFixture f(1);
    for (std::uint32_t t = 0; t <= 5000; t += 100) f.host.after(t, [&] { f.deviceSends(hexBytes("2B")); });
    // The stop is made by setting the two fields directly. Without it the bytes up to 5000 ms
    // would hold the flush until about 5800 ms.
    f.host.after(400, [&] {
        f.tool.run.timeoutMs = 0;
        f.tool.run.timedOut = true;
    });
    f.tool.link.ring.push(1);
    FlushLink(f.tool);
    EXPECT_LT(f.host.tickMs(), 500u);
    EXPECT_TRUE(f.tool.link.ring.empty());
}

} // namespace
} // namespace isp
