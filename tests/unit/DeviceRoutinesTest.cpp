/*
 * Runs ScrambledStart, ReadIspVersion and ImageWord against a scripted device on a simulated line.
 * A device test builds a fixture, schedules or installs what the device will send, makes the
 * blocking call, and then checks the result together with the writes, the request count and the
 * time gone by on the fixture's clock. The device's behaviour has to be in place before the call,
 * because the call returns only on success, timeout or stop. The version tests share a bench that
 * decodes request packets and answers from a list, so its count shows when the routine was
 * satisfied or gave up.
 */
#include <gtest/gtest.h>

#include "programming/checks/ReadIspVersion.h"
#include "programming/entry/ScrambledStart.h"
#include "programming/memory/ImageWord.h"
#include "sim/LoaderPacketReceiver.h"
#include "support/AnnouncingDevice.h"
#include "support/EntryFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::EntryFixture;

// ---- ScrambledStart ----

TEST(ScrambledStart, ASilentDeviceTimesOutAfterTheAnnouncementLimitWithNothingSent) {
    EntryFixture f(28);
    const std::uint32_t start = f.host.tickMs();
    ScrambledStart(f.tool, 24, 24, false, false, 6000, false);
    EXPECT_TRUE(f.tool.run.timedOut);
    EXPECT_FALSE(f.tool.run.stopRequested);
    // The limit of 6000 ms is a lower bound as well as an upper one: giving up early fails too,
    // and the overshoot must stay below 100 ms.
    EXPECT_GE(f.host.tickMs() - start, 6000u);
    EXPECT_LT(f.host.tickMs() - start, 6100u);
    EXPECT_TRUE(f.wire.writes.empty());
    EXPECT_EQ(f.portBaud(), 4800u);
}

TEST(ScrambledStart, AgreesTheStateWithTheBootLoaderAndTakesItsPrompt) {
    EntryFixture f(81);
    f.tool.run.scrambleState = 0xFEDCBA98; // negative as a signed number
    test::AnnouncingDevice device(f.line.device(), 4800, f.tool.settings.entry.scrambledStartState,
                                  f.tool.settings.link.scramblerStep, 0x2468ACE0);
    // The announcement comes 2000 ms into the call, and the limit passed below is 0, so a limit of
    // 0 must not end the wait at once.
    f.host.after(2000, [&] { device.announce(); });
    ScrambledStart(f.tool, 24, 24, false, false, 0, false);
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_TRUE(device.prompted);
    EXPECT_TRUE(f.tool.run.scrambleOn);
    ASSERT_EQ(device.packets.size(), 2u);
    for (const auto& p : device.packets) EXPECT_TRUE(p.checkOk);
    // Tick, then the state's bytes as the boot loaders compute them (division toward zero), "????".
    const auto s = static_cast<std::int32_t>(0xFEDCBA98);
    // Eight bytes: one tick, three of state, four question marks. The state is -19088744 as a
    // signed number. Divided by 256 it gives -74565, low byte 0xBB, where a shift would give
    // -74566 and 0xBA. Only a negative state shows this difference. The tick varies, so byte 0 is
    // not compared.
    const Bytes& greeting = device.packets[0].payload;
    ASSERT_EQ(greeting.size(), 8u);
    EXPECT_EQ(greeting[1], static_cast<std::uint8_t>(s));
    EXPECT_EQ(greeting[2], static_cast<std::uint8_t>(s / 256));
    EXPECT_EQ(greeting[3], static_cast<std::uint8_t>(s / 65536));
    EXPECT_NE(greeting[2], static_cast<std::uint8_t>(s >> 8)) << "an arithmetic shift rounds down";
    EXPECT_EQ(Bytes(greeting.begin() + 4, greeting.end()), test::textBytes("????"));
    EXPECT_EQ(device.packets[1].payload, test::textBytes("????????"));
}

TEST(ScrambledStart, WithoutAnAnnouncementOnlyThePromptIsAwaitedAtTheRunSpeed) {
    EntryFixture f(28);
    f.deviceSends("?", 19200, 300);
    ScrambledStart(f.tool, 6, 24, true, false, 6000, false);
    EXPECT_FALSE(f.tool.run.timedOut);
    EXPECT_TRUE(f.wire.writes.empty());
    // The first argument sets this speed: 115200 / 6 = 19200. The 24 beside it would have given
    // 4800.
    EXPECT_EQ(f.portBaud(), 19200u);
}

TEST(ScrambledStart, APromptThatDoesNotFollowTheExchangeTimesOutAfter1200Ms) {
    EntryFixture f(28);
    // Starts from the same state and step as the tool's settings; otherwise the receiver could not
    // decode the greeting and would never answer.
    sim::DeviceScrambler scrambler{true, f.tool.settings.entry.scrambledStartState, f.tool.settings.link.scramblerStep};
    sim::LoaderPacketReceiver receiver(scrambler);
    // Answers the greeting but never prompts.
    f.line.device().onReceive = [&](std::uint8_t b, const sim::LineSettings&) {
        if (receiver.feed(b)) f.line.device().send("ISP!\x01\x02\x03\x04");
    };
    f.deviceSends("????????", 115200, 100);
    ScrambledStart(f.tool, 1, 1, false, false, 0, false);
    EXPECT_TRUE(f.tool.run.timedOut);
    // Two writes, as many as the packets of a completed exchange, show that the timeout falls
    // after the exchange and not during it.
    EXPECT_EQ(f.wire.writes.size(), 2u);
}

// ---- ReadIspVersion ----

/// Appends the 8-bit sum of the text, as the summed replies end.
std::string summed(std::string text) {
    // The sum wraps at 256. For "v1.03" the bytes add up to 0x138, so 0x38 is appended.
    std::uint8_t sum = 0;
    for (char c : text) sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    text.push_back(static_cast<char>(sum));
    return text;
}

/// An ISP module that answers each "Y" request with the next reply of a list (cycling).
struct ModuleBench : EntryFixture {
    explicit ModuleBench(std::vector<std::string> replies, std::uint16_t type = 28) : EntryFixture(type) {
        line.device().listen({115200});
        // The handler captures this, so a bench must stay where it was built; copying or moving it
        // would leave the handler pointing at the old object.
        line.device().onReceive = [this, replies = std::move(replies)](std::uint8_t b, const sim::LineSettings&) {
            if (auto p = receiver.feed(b); p && p->checkOk && p->payload == Bytes{'Y'}) {
                ++requests;
                // The count is raised first, so request 1 takes reply 0. An empty list makes a
                // module that counts requests but stays silent, and the test for it also avoids a
                // remainder by zero.
                if (!replies.empty()) line.device().send(replies[(requests - 1) % replies.size()]);
            }
        };
    }
    // Must be declared before the receiver, which is constructed from it.
    sim::DeviceScrambler scrambler;
    sim::LoaderPacketReceiver receiver{scrambler};
    unsigned requests = 0;
};

TEST(ReadIspVersion, ThreeEqualAcceptedRepliesAreNeeded) {
    // The zero byte is added as a character because a plain literal would end there. The two bytes
    // after the version form the code, high byte first: 0x001C is 28.
    const std::string reply = summed(std::string("Y1.06") + '\x00' + '\x1C');
    ModuleBench f({reply});
    IspVersionReply out;
    EXPECT_TRUE(ReadIspVersion(f.tool, out));
    EXPECT_EQ(f.requests, 3u);
    EXPECT_EQ(out.text, reply);
    EXPECT_EQ(out.hardwareCode, 28);
    EXPECT_EQ(out.variant, 255);
    EXPECT_FALSE(out.remapped);
}

TEST(ReadIspVersion, AlternatingRepliesNeverSucceedWithinNineRequests) {
    // Five of the nine replies are the first text, so three equal ones in total are not enough;
    // they have to follow each other.
    ModuleBench f({summed(std::string("Y1.06") + '\x00' + '\x1C'), summed(std::string("Y1.07") + '\x00' + '\x1C')});
    IspVersionReply out;
    EXPECT_FALSE(ReadIspVersion(f.tool, out));
    EXPECT_EQ(f.requests, 9u);
    EXPECT_TRUE(out.text.empty());
}

TEST(ReadIspVersion, RepliesThatFailTheirChecksAreIgnored) {
    const std::string good = summed("W1.09\x9F");
    std::string badSum = good;
    badSum.back() = static_cast<char>(badSum.back() + 1);
    // The sum is right here, and only the dash in place of the dot makes the reply unacceptable.
    const std::string badDigits = summed("W1-09\x9F");
    // Bad ones in between do not break the run of equal good ones.
    ModuleBench f({good, badSum, good, badDigits, good});
    IspVersionReply out;
    EXPECT_TRUE(ReadIspVersion(f.tool, out));
    EXPECT_EQ(f.requests, 5u);
    EXPECT_EQ(out.hardwareCode, 0x9F);
}

TEST(ReadIspVersion, EachReplyFormGivesItsCodes) {
    // The last two forms reach the caller altered. In the "V" reply 0xA5 and 0x3C are the
    // complements of 0x5A and 0xC3, and the four bytes come back as 00 00 FF FF. In "103" the
    // closing 0x94 is the sum of the three digits, and the first character becomes a dash. A
    // variant of 255 means the reply carries none.
    struct Case {
        std::string reply;
        std::string text; ///< as the caller sees it
        std::uint16_t code;
        std::uint8_t variant;
        bool remapped;
    } cases[] = {
        {summed("v1.03"), summed("v1.03"), 0, 255, false},
        {summed("W5.01\x9C"), summed("W5.01\x9C"), 131, 255, true},
        {summed(std::string("L1.12") + '\x00' + '\x93' + '\x04'), summed(std::string("L1.12") + '\x00' + '\x93' + '\x04'),
         0x93, 4, false},
        {std::string("V2.15\x01\x02\x5A\xC3\xA5\x3C", 11), std::string("V2.15\x01\x02\x00\x00\xFF\xFF", 11), 0x0102,
         255, false},
        {"103\x94", "-03\x94", 0, 255, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(test::hexText(test::textBytes(c.reply)));
        ModuleBench f({c.reply});
        IspVersionReply out;
        ASSERT_TRUE(ReadIspVersion(f.tool, out));
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.hardwareCode, c.code);
        EXPECT_EQ(out.variant, c.variant);
        EXPECT_EQ(out.remapped, c.remapped);
    }
    // A "V" reply whose check bytes are not complements is refused.
    ModuleBench f({std::string("V2.15\x01\x02\x5A\xC3\xA5\x3D", 11)});
    IspVersionReply out;
    EXPECT_FALSE(ReadIspVersion(f.tool, out));
}

TEST(ReadIspVersion, TheCountsApplyOnlyWhenBothAreGiven) {
    const std::string reply = summed("v1.03");
    ModuleBench one({reply});
    IspVersionReply out;
    // One accepted reply is enough here and two requests are the most, as the silent bench below
    // shows. With either count 0, both fall back to three and nine.
    EXPECT_TRUE(ReadIspVersion(one.tool, out, 0, 1, 2));
    EXPECT_EQ(one.requests, 1u);

    ModuleBench defaults({reply});
    EXPECT_TRUE(ReadIspVersion(defaults.tool, out, 0, 1, 0));
    EXPECT_EQ(defaults.requests, 3u);

    ModuleBench silent({});
    const std::uint32_t start = silent.host.tickMs();
    EXPECT_FALSE(ReadIspVersion(silent.tool, out, 0, 1, 2));
    EXPECT_EQ(silent.requests, 2u);
    // Each request: 60 ms of draining, then the reply awaited for about 400 ms.
    EXPECT_LT(silent.host.tickMs() - start, 2 * 600u);
}

TEST(ReadIspVersion, AStopEndsItAtOnce) {
    ModuleBench f({});
    // At about 460 ms a request, 700 ms falls inside the second one, hence two requests and an end
    // before 800 ms.
    f.host.after(700, [&] { f.tool.run.requestStop(); });
    IspVersionReply out;
    EXPECT_FALSE(ReadIspVersion(f.tool, out));
    EXPECT_EQ(f.requests, 2u);
    EXPECT_LT(f.host.tickMs(), 800u);
}

// ---- ImageWord ----

TEST(ImageWord, ReadsLeastSignificantByteFirstAndZeroPastTheData) {
    EntryFixture f(28);
    f.tool.firmware.image.data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    EXPECT_EQ(ImageWord(f.tool, 0), 0x04030201u);
    // The index is a byte offset and need not be a multiple of four: offset 2 takes bytes 03 to
    // 06. At offset 4 only two bytes remain, and the upper half reads as zero.
    EXPECT_EQ(ImageWord(f.tool, 2), 0x06050403u);
    EXPECT_EQ(ImageWord(f.tool, 4), 0x00000605u);
    EXPECT_EQ(ImageWord(f.tool, 10'420'416), 0u);
}

} // namespace
} // namespace isp
