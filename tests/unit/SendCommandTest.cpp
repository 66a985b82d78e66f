/*
 * Checks how a command payload is turned into line bytes or USB reports for the different device
 * types. The type selects the wrapping, the level adds a forwarding mark or an outer packet where
 * the family has one, and the result is decoded again with the test helpers to compare it with the
 * payload. Further cases cover refusals, where nothing may be written and the console must give
 * the reason. The USB cases share a fixture that routes the same call to a fake report device.
 */
#include <gtest/gtest.h>

#include "link/LoaderPacket.h"
#include "link/session/SendCommand.h"
#include "support/DeviceDecode.h"
#include "support/FakeHidDevice.h"
#include "support/LinkFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::hexBytes;
using test::framesOf;
using test::LinkFixture;
using test::packetsOf;

TEST(SendCommand, FramedFamiliesCarryThePayloadInTheirFrame) {
    struct Case {
        std::uint16_t type;
        FrameKind kind;
    };
    // Level 1 is passed on purpose: in these families the decoded payload must still be the bare
    // command, with no forwarding mark in front.
    for (const Case c : {Case{195, FrameKind::Addressed16}, Case{159, FrameKind::Sum8}, Case{226, FrameKind::SLink},
                         Case{233, FrameKind::Addressed0}}) {
        LinkFixture f(c.type);
        f.tool.run.busAddress = 7;
        ASSERT_TRUE(SendCommand(f.tool, hexBytes("57 00 01"), 1));
        const auto frames = framesOf(c.kind, f.written());
        ASSERT_EQ(frames.size(), 1u) << c.type;
        EXPECT_EQ(frames[0].payload, hexBytes("57 00 01")) << c.type;
    }
}

TEST(SendCommand, Crc32PrefixesTheMarkerAndTheForwardingMark) {
    // The string index is the level. Above level 0 the mark E1 or E2 goes in behind a first FF,
    // and the command keeps an FF of its own.
    const char* expected[] = {"FF 57", "FF E1 FF 57", "FF E2 FF 57"};
    for (std::uint8_t level = 0; level < 3; ++level) {
        LinkFixture f(168);
        ASSERT_TRUE(SendCommand(f.tool, hexBytes("57"), level));
        const auto frames = framesOf(FrameKind::Crc32, f.written());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(test::hexText(frames[0].payload), expected[level]);
        EXPECT_EQ(f.tool.link.pendingLevel, level);
    }
}

TEST(SendCommand, APartTableImageSendsAtTheLevelOfItsPart) {
    LinkFixture f(166);
    f.tool.firmware.image.kind = EntryKind::PartTable;
    f.tool.run.partIndex = 2;
    // The caller asks for level 0, yet part index 2 of a part table image yields the E2 mark of
    // level 2.
    SendCommand(f.tool, hexBytes("49"), 0);
    EXPECT_EQ(test::hexText(framesOf(FrameKind::Crc32, f.written())[0].payload), "FF E2 FF 49");
}

TEST(SendCommand, UnframedFamiliesSendABootLoaderPacket) {
    LinkFixture f(1);
    ASSERT_TRUE(SendCommand(f.tool, hexBytes("00 3C"), 0));
    // The payload byte 00 appears as 00 55 while 3C stays a single byte, which is why the packet's
    // length depends on its content.
    EXPECT_EQ(test::hexText(f.written()), "00 00 00 02 00 55 3C 0C DC 00 69");
}

TEST(SendCommand, PacketsOver248BytesGoOutInPiecesThatTextAndVgFrameEachAgain) {
    for (std::uint16_t type : {95, 24}) {
        LinkFixture f(type);
        const Bytes payload(200, 0x00); // every byte stuffed: a packet of 411 bytes
        ASSERT_TRUE(SendCommand(f.tool, payload, 0));
        const auto frames = framesOf(type == 95 ? FrameKind::Vg : FrameKind::HexText, f.written());
        ASSERT_EQ(frames.size(), 2u) << type;
        // Of the 411 packet bytes the first frame takes 249 and the second the other 162. The
        // frames are cut without regard to the packet's structure, so only their payloads joined
        // in order decode as one packet.
        EXPECT_EQ(frames[0].payload.size(), 249u) << type;
        Bytes packet = frames[0].payload;
        packet.insert(packet.end(), frames[1].payload.begin(), frames[1].payload.end());
        const auto packets = packetsOf(packet);
        ASSERT_EQ(packets.size(), 1u) << type;
        EXPECT_TRUE(packets[0].checkOk);
        EXPECT_EQ(packets[0].payload, payload);
    }
}

TEST(SendCommand, LevelOneWrapsTheWholePacketForTheSecondProcessor) {
    LinkFixture f(1);
    const Bytes payload = hexBytes("4C 00 10 00 AA BB");
    ASSERT_TRUE(SendCommand(f.tool, payload, 1));
    const auto outer = packetsOf(f.written());
    ASSERT_EQ(outer.size(), 1u);
    ASSERT_TRUE(outer[0].checkOk);
    ASSERT_EQ(outer[0].payload.at(0), 0xE1);
    // Behind the E1 mark lies a complete packet with its own check, so the outer and the inner
    // check are both verified.
    const auto inner = packetsOf(Bytes(outer[0].payload.begin() + 1, outer[0].payload.end()));
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_TRUE(inner[0].checkOk);
    EXPECT_EQ(inner[0].payload, payload);
}

/// A 132-byte write whose every byte the scrambler at its state turns into 00, so that each
/// is stuffed: its level-1 packet cannot fit one outer packet.
Bytes allStuffed(const Tool& tool) {
    // Reads the scrambler state out of the tool, so scrambleOn and scrambleState must be set
    // before this function is called. The tool itself is not advanced.
    LinkScrambler probe = scramblerOf(tool);
    Bytes block;
    while (block.size() < 132) {
        for (int b = 0; b < 256; ++b) {
            // Scrambling a byte moves the state on, so each candidate is tried on a copy and only
            // the one that gives 0 is kept. The outer loop relies on such a byte existing at every
            // state it reaches; otherwise it would not end.
            LinkScrambler trial = probe;
            if (trial.scramble(static_cast<std::uint8_t>(b)) != 0) continue;
            probe = trial;
            block.push_back(static_cast<std::uint8_t>(b));
            break;
        }
    }
    return block;
}

TEST(SendCommand, ALevelOnePacketThatCannotBeWrappedWholeIsNotSentAtAll) {
    LinkFixture f(1);
    f.tool.run.scrambleOn = true;
    f.tool.run.scrambleState = 0x12345678;
    // A 132-byte write whose every byte goes out as 00 and so is stuffed: 277 packet bytes.
    Bytes block = allStuffed(f.tool);
    EXPECT_FALSE(SendCommand(f.tool, block, 1));
    EXPECT_TRUE(f.writes().empty());
    // A state advanced for a refused command would leave tool and device out of step for all
    // scrambled traffic after it.
    EXPECT_EQ(f.tool.run.scrambleState, 0x12345678u) << "the device's scrambler never saw these bytes";
    // As the state has not moved, the first 100 bytes are still all stuffed: about 200 bytes plus
    // the packet's overhead, which now fits the 255 of the outer packet.
    block.resize(100);
    EXPECT_TRUE(SendCommand(f.tool, block, 1));
}

TEST(SendCommand, ACommandTooLongForItsPathSaysWhyOnTheConsoleOnce) {
    struct Case {
        std::uint16_t type;
        std::uint8_t level;
        std::size_t size; ///< 0: the all-stuffed level-1 write
        std::string reason;
    } cases[] = {
        {1, 1, 0, " bytes, a packet for processor 2 holds 255"},
        {1, 0, 256, "Command 83 not sent: 256 bytes, a packet holds 255"},
        {166, 0, 256, "Command 83 not sent: 256 bytes, a frame holds 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        LinkFixture f(c.type);
        f.tool.run.scrambleOn = c.size == 0;
        f.tool.run.scrambleState = 0x12345678;
        Bytes command = c.size == 0 ? allStuffed(f.tool) : Bytes(c.size, 0x11);
        // The first byte is what the message prints as the command. The all-stuffed block keeps
        // its own, since changing it would upset the scrambling of what follows, so its expected
        // text starts after the number.
        if (c.size != 0) command[0] = 0x83;
        f.tool.console.AMadd("Programming");
        EXPECT_FALSE(SendCommand(f.tool, command, c.level));
        EXPECT_FALSE(SendCommand(f.tool, command, c.level));
        EXPECT_TRUE(f.writes().empty());
        EXPECT_NE(f.tool.console.LastText().find(c.reason), std::string::npos) << f.tool.console.LastText();
        EXPECT_EQ(f.tool.console.CurrentLine(), 2) << "the reason is told once for refusals in a row";
    }
}

TEST(SendCommand, EveryCommandRestartsTheIdleTimeOfARunningKeepAlive) {
    LinkFixture f(195);
    f.tool.link.idleTicks = 40;
    SendCommand(f.tool, hexBytes("59"), 0);
    // The count restarts at 1 and not at 0, because 0 is the value of a keep-alive that is not
    // running.
    EXPECT_EQ(f.tool.link.idleTicks, 1);
    f.tool.link.idleTicks = 0;
    SendCommand(f.tool, hexBytes("59"), 0);
    EXPECT_EQ(f.tool.link.idleTicks, 0) << "a stopped keep-alive stays stopped";
}

struct UsbCommand : ::testing::Test {
    LinkFixture f{39};
    test::FakeHidDevice device;
    void SetUp() override {
        // Zero here sends commands to the HID device instead of the serial line.
        f.tool.run.serialChosen = 0;
        f.tool.hidDevice = &device;
    }
    /// The first `n` bytes of the message the chunked reports carried: length, then data.
    Bytes start(std::size_t n) const {
        Bytes out;
        // The first two bytes of each report are not part of the message and are skipped. The
        // resize below cuts off the filler, but would also pad a message shorter than n with
        // zeros.
        for (const auto& r : device.reports) out.insert(out.end(), r.begin() + 2, r.end());
        out.resize(n);
        return out;
    }
};

TEST_F(UsbCommand, PacketModeSendsAPlainPacketAfterE1For39And100) {
    f.tool.run.hidPacketMode = true;
    f.tool.run.scrambleOn = true;
    ASSERT_TRUE(SendCommand(f.tool, hexBytes("00 3C"), 0));
    ASSERT_EQ(device.reports.size(), 1u);
    // Length 00 0C is 12: the E1 and the 11 packet bytes. The packet equals the unscrambled one of
    // the serial test although scrambleOn is set. Type 41 below has no E1, so its length is 00 0B.
    EXPECT_EQ(test::hexText(start(14)), "00 0C E1 00 00 00 02 00 55 3C 0C DC 00 69");

    device.reports.clear();
    f.tool.run.deviceType = 41;
    SendCommand(f.tool, hexBytes("00 3C"), 0);
    EXPECT_EQ(test::hexText(start(13)), "00 0B 00 00 00 02 00 55 3C 0C DC 00 69");
}

TEST_F(UsbCommand, WithoutPacketModeThePayloadGoesAsItIsAndTheRestartMarkOnce) {
    f.tool.run.hidRestartMark = true;
    SendCommand(f.tool, hexBytes("F4"), 0);
    // The mark takes the place of the length, FF FF instead of 00 01, and is used up by the one
    // message that carries it.
    EXPECT_EQ(test::hexText(start(3)), "FF FF F4");
    EXPECT_FALSE(f.tool.run.hidRestartMark);
    device.reports.clear();
    SendCommand(f.tool, hexBytes("F4"), 0);
    EXPECT_EQ(test::hexText(start(3)), "00 01 F4");
}

TEST_F(UsbCommand, SingleLayoutUsesReportIdTwoAbove32BytesWhateverThePacketMode) {
    f.tool.run.deviceType = 189;
    f.tool.run.hidPacketMode = true;
    SendCommand(f.tool, Bytes(33, 0x11), 0);
    ASSERT_EQ(device.reports.size(), 1u);
    // Byte 0 is the report id and the payload follows directly, with no length and no packet
    // around it. The report is still filled to the full output length.
    EXPECT_EQ(device.reports[0][0], 2);
    EXPECT_EQ(Bytes(device.reports[0].begin() + 1, device.reports[0].begin() + 34), Bytes(33, 0x11));
    EXPECT_EQ(device.reports[0].size(), device.outputReportLength());
}

TEST_F(UsbCommand, ACommandLongerThanItsReportOrMessageIsReportedNotDropped) {
    const struct {
        std::uint16_t type;
        std::size_t size;
        const char* line;
    } cases[] = {
        {189, 133, "Command 83 not sent: 133 bytes, the USB report holds 132"},
        {39, 1023, "Command 83 not sent: 1023 bytes, a USB message holds 1022"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        f.tool.run.deviceType = c.type;
        Bytes command(c.size, 0x11);
        command[0] = 0x83;
        EXPECT_FALSE(SendCommand(f.tool, command, 0));
        // The length is checked before the first report goes out, so a command that is too long
        // leaves no partial message at the device.
        EXPECT_TRUE(device.reports.empty());
        EXPECT_EQ(f.tool.console.LastText(), c.line);
    }
}

TEST_F(UsbCommand, AFailedWriteIsReportedAndTheOtherPiecesStillGo) {
    device.failFrom = 0;
    EXPECT_FALSE(SendCommand(f.tool, Bytes(100, 1), 0));
    // Both reports of the message are attempted although the first already failed; the result is
    // still false.
    EXPECT_EQ(device.reports.size(), 2u);
    EXPECT_EQ(f.tool.console.LastText(), "WRITE ERROR: The device is not connected. (48f)");
}

TEST_F(UsbCommand, UnreadInputIsDroppedEvenWithoutADevice) {
    f.tool.link.hid.count = 5;
    f.tool.hidDevice = nullptr;
    EXPECT_FALSE(SendCommand(f.tool, hexBytes("3F"), 0));
    // The count is cleared before the device is looked for, and the command does not fall back to
    // the serial line.
    EXPECT_EQ(f.tool.link.hid.count, 0u);
    EXPECT_TRUE(f.written().empty());
}

} // namespace
} // namespace isp
