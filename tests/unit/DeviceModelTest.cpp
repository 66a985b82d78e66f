#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"
#include "link/session/ReceiveByte.h"
#include "link/session/StartScrambling.h"
#include "programming/entry/ScrambledStart.h"
#include "support/CommandLineRun.h"
#include "support/DeviceFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::DeviceFixture;
using test::hexBytes;

Bytes sampleImage(std::uint32_t layout, std::uint16_t type, const std::string& version = "1.00", std::uint32_t seed = 1) {
    return test::sizedImage(layout, type, version, seed);
}

/// A device whose boot loader already runs, as after a power-up.
sim::DeviceConfig inLoader(sim::DeviceConfig c) {
    c.startInBootLoader = true;
    return c;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

/// A reply without the prompts that may still come before it.
Bytes withoutPrompts(Bytes b) {
    b.erase(b.begin(), std::find_if(b.begin(), b.end(), [](std::uint8_t x) { return x != '?'; }));
    return b;
}

Bytes phraseOfType1(const Settings& s) {
    Bytes p = s.entry.phrase1;
    p.insert(p.end(), {0xB2, 0xFF});
    return p;
}

// The family's speed and parity decide whether the firmware hears its entry phrase at all.
TEST(DeviceEntry, ThePhraseAtTheRequestSpeedStartsTheBootLoader) {
    struct Case {
        std::uint32_t baud;
        char parity;
        bool enters;
    };
    for (const Case c : {Case{4800, 'N', true}, Case{9600, 'N', false}, Case{4800, 'E', false}}) {
        DeviceFixture f(sim::DeviceConfig::erased(1, 8'519));
        f.toolListensAt(c.baud, c.parity);
        f.toolSends(Bytes(8, 0xFF)); // the preamble is noise to the firmware
        f.toolSends(phraseOfType1(f.tool.settings));
        const Bytes got = f.received(300);
        EXPECT_EQ(f.device.mode() == sim::DeviceMode::BootLoader, c.enters) << c.baud << c.parity;
        EXPECT_EQ(!got.empty() && std::ranges::all_of(got, [](std::uint8_t b) { return b == '?'; }), c.enters)
            << c.baud << c.parity;
    }
}

TEST(DeviceEntry, ThePhraseWithoutItsSpeedWordIsNotEnough) {
    DeviceFixture f(sim::DeviceConfig::erased(1, 8'519));
    f.toolListensAt(4800);
    f.toolSends(f.tool.settings.entry.phrase1);
    f.received(300);
    EXPECT_EQ(f.device.mode(), sim::DeviceMode::Firmware);
}

TEST(DeviceLoader, ConfirmsTheStartRequestWithTheTextOfItsMemory) {
    struct Case {
        sim::DeviceConfig config;
        const char* text;
    };
    sim::DeviceConfig block;
    block.kind = EntryKind::Block;
    block.blocks = 10;
    const Case cases[] = {
        {sim::DeviceConfig::erased(1, 8'519), "ISP READY"},
        {sim::DeviceConfig::erased(1, 29'632), "ISP-Ready"},
        {sim::DeviceConfig::erased(1, 65'536), "ISP ready"},
        {block, "ISP ready"},
    };
    for (const auto& c : cases) {
        DeviceFixture f(inLoader(c.config));
        f.toolListensAt(9600);
        f.received(50);
        f.toolSends(f.tool.settings.entry.startRequest);
        EXPECT_EQ(withoutPrompts(f.received(100)), text(c.text));
    }
}

// Layout 8,519: the device's answer 12 34 56 78 for block 20 matches image bytes 78 56 34 12
// at offsets 8,272 to 8,275.
TEST(DeviceLoader, StoredCheckOfABlockIsTheImagesTableEntryHighByteFirst) {
    const Bytes image = sampleImage(8'519, 1);
    DeviceFixture f(inLoader(sim::DeviceConfig::holding(1, image)));
    f.toolListensAt(9600);
    const Bytes reply = withoutPrompts(f.ask(hexBytes("4C 00 8A 00")));
    EXPECT_EQ(reply, (Bytes{image[8'275], image[8'274], image[8'273], image[8'272]}));
}

TEST(DeviceLoader, WritesLandWhereTheBlockPlanPutsThem) {
    struct Case {
        std::uint32_t layout;
        std::uint8_t command;
        const char* address;
        std::uint32_t block;
        const char* version;
    };
    const Case cases[] = {
        {8'519, 0x23, "00 8A 00", 20, "1.10"},
        {34'919, 0x23, "00 FF 80", 255, "1.10"},
        {137'351, 0x23, "02 7F 80", 1'023, "1.10"},
        {137'351, 0x83, "00 40 00", 1'024, "5.00"}, // newer boot loaders write with 83
        {32'768, 0x23, "80 7F", 255, "1.10"},
    };
    for (const auto& c : cases) {
        sim::DeviceConfig config = sim::DeviceConfig::erased(1, c.layout);
        config.module.version = c.version;
        DeviceFixture f(inLoader(config));
        f.toolListensAt(9600);
        Bytes data(128);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + c.block);
        Bytes write{c.command};
        const Bytes address = hexBytes(c.address);
        write.insert(write.end(), address.begin(), address.end());
        write.insert(write.end(), data.begin(), data.end());
        EXPECT_EQ(withoutPrompts(f.ask(write)), Bytes{'+'}) << c.layout;
        const Bytes& m = f.device.memory();
        EXPECT_TRUE(std::equal(data.begin(), data.end(), m.begin() + c.block * 128)) << c.layout;
        EXPECT_EQ(std::count(m.begin(), m.end(), 0xFF) + 128 - std::count(data.begin(), data.end(), 0xFF),
                  static_cast<std::ptrdiff_t>(m.size()))
            << c.layout << ": nothing else written";
        // The other write command is refused by this boot loader.
        write[0] = c.command == 0x23 ? 0x83 : 0x23;
        EXPECT_EQ(withoutPrompts(f.ask(write)), Bytes{'-'}) << c.layout;
    }
}

TEST(DeviceLoader, BlankCheckReportsProgressThenItsVerdict) {
    DeviceFixture f(inLoader(sim::DeviceConfig::erased(1, 6'471)));
    f.toolListensAt(9600);
    Bytes blank = withoutPrompts(f.ask({0x95}, 300));
    EXPECT_EQ(blank, [] {
        Bytes b(26, '.'); // 8192 in steps of 327
        b.push_back('+');
        return b;
    }());
    Bytes write{0x23, 0x00, 0x87, 0x80};
    write.resize(4 + 128, 0x11);
    f.ask(write);
    EXPECT_EQ(withoutPrompts(f.ask({0x95}, 300)).back(), '-');
    // An erase makes it blank again.
    EXPECT_EQ(withoutPrompts(f.ask({0x6B}, 300)), Bytes{'+'});
    EXPECT_EQ(withoutPrompts(f.ask({0x95}, 300)).back(), '+');
}

TEST(DeviceLoader, VersionRecordComesFromMemoryWithItsSum) {
    const Bytes image = sampleImage(29'632, 77, "1.00");
    sim::DeviceConfig config = sim::DeviceConfig::holding(1, image);
    config.version = "1.07";
    DeviceFixture f(inLoader(config));
    f.toolListensAt(9600);
    const Bytes reply = withoutPrompts(f.ask({'W'}));
    ASSERT_EQ(reply.size(), 65u);
    EXPECT_EQ(reply.back(), byteSum(std::span(reply.data(), 64), 13));
    EXPECT_EQ(Bytes(reply.begin() + 4, reply.begin() + 8), text("1.07")); // a kind-5 record's version
}

TEST(DeviceLoader, AgreesTheScramblerStateAndUnderstandsScrambledCommands) {
    DeviceFixture f(inLoader(sim::DeviceConfig::erased(1, 8'519)));
    f.toolListensAt(9600);
    f.received(20);
    for (int i = 0; i < 3; ++i) f.toolSends(hexBytes("00 00 01 00 BA"));
    const std::uint32_t state = 0x1234'5678;
    EXPECT_EQ(withoutPrompts(f.ask({0xC4, 0x78, 0x56, 0x34, 0x12})), Bytes{'+'});
    f.tool.run.scrambleOn = true;
    f.tool.run.scrambleState = state;
    const Bytes version = withoutPrompts(f.ask({'Y'}));
    ASSERT_EQ(version.size(), 8u);
    EXPECT_EQ(version[0], 'Y');
    // A tool that lost step is refused until the state is agreed again.
    f.tool.run.scrambleState ^= 1;
    EXPECT_EQ(withoutPrompts(f.ask({'Y'})), Bytes{'-'});
}

TEST(DeviceLoader, RestartRunsTheNewFirmwareWhoseRecordItKnows) {
    const Bytes oldImage = sampleImage(29'632, 77, "1.00", 1);
    const Bytes newImage = sampleImage(29'632, 77, "1.01", 2);
    sim::DeviceConfig config = sim::DeviceConfig::holding(1, oldImage);
    config.knownImages = {newImage};
    DeviceFixture f(inLoader(config));
    f.toolListensAt(9600);
    EXPECT_EQ(withoutPrompts(f.ask({0x6B}, 300)), Bytes{'+'});
    for (std::uint32_t k = 0; k < 224; ++k) {
        Bytes write{0x23, std::uint8_t(k * 128 >> 16), std::uint8_t(k * 128 >> 8), std::uint8_t(k * 128)};
        write.insert(write.end(), newImage.begin() + k * 128, newImage.begin() + (k + 1) * 128);
        ASSERT_EQ(withoutPrompts(f.ask(write, 350)), Bytes{'+'}) << k;
    }
    EXPECT_EQ(withoutPrompts(f.ask({0xF4})), Bytes{'+'});
    EXPECT_TRUE(f.device.restarted());
    EXPECT_EQ(f.device.mode(), sim::DeviceMode::Firmware);
    EXPECT_EQ(f.device.memory(), newImage);
    EXPECT_EQ(f.device.counters().blocksWritten, 224u);
}

/// What the tool's receive path delivers within `ms`.
Bytes delivered(DeviceFixture& f, std::uint32_t ms) {
    Bytes out;
    for (std::uint32_t t = 0; t < ms; ++t) {
        f.host.sleepMs(1);
        // One byte of the line at most per call, as the tool's waits poll it.
        for (int i = 0; i < 16; ++i) {
            std::uint8_t b = 0;
            if (ReceiveByte(f.tool, b)) out.push_back(b);
        }
    }
    return out;
}

// The tool sends these types no erase and skips the blocks that are empty in the image; the
// boot loader, which sits in the first 24 blocks, empties the rest before the first block.
TEST(DeviceLoader, ABootLoaderNeverSentAnEraseEmptiesItsMemoryBeforeTheFirstBlock) {
    for (const std::uint16_t type : {28, 38, 176}) {
        const Bytes image = sampleImage(29'632, type);
        DeviceFixture f(inLoader(sim::DeviceConfig::holding(type, image)));
        f.toolListensAt(4800);
        ScrambledStart(f.tool, 115200 / 4800, 115200 / 4800, false, false, 6000, false);
        ASSERT_FALSE(f.tool.run.timedOut) << type;
        auto writeOf = [](std::uint32_t block, std::uint8_t fill) {
            Bytes w{0x23, 0x00, std::uint8_t(block * 128 >> 8), std::uint8_t(block * 128)};
            w.resize(4 + 128, fill);
            return w;
        };
        f.received(1);
        EXPECT_EQ(withoutPrompts(f.ask(writeOf(30, 0x11), 800)), Bytes{'+'}) << type;
        EXPECT_EQ(withoutPrompts(f.ask(writeOf(31, 0x22), 800)), Bytes{'+'}) << type;

        const Bytes& m = f.device.memory();
        EXPECT_TRUE(std::equal(m.begin(), m.begin() + 24 * 128, image.begin())) << type << ": its own blocks stay";
        EXPECT_TRUE(std::all_of(m.begin() + 30 * 128, m.begin() + 31 * 128, [](auto b) { return b == 0x11; }))
            << type << ": the first block is not erased by the second";
        EXPECT_TRUE(std::all_of(m.begin() + 31 * 128, m.begin() + 32 * 128, [](auto b) { return b == 0x22; })) << type;
        const auto empty = [](auto b) { return b == 0xFF; };
        EXPECT_TRUE(std::all_of(m.begin() + 24 * 128, m.begin() + 30 * 128, empty)) << type;
        EXPECT_TRUE(std::all_of(m.begin() + 32 * 128, m.end(), empty)) << type;
        EXPECT_EQ(f.device.counters().erases, 0u);
    }
}

// Devices that talk hexadecimal text get every command and reply in a frame: the
// resynchronising sequence as well, and the blank check's long progress in several replies.
TEST(DeviceLoader, AHexTextBootLoaderAgreesTheScramblerAgainAndReportsALongBlankCheck) {
    for (const std::uint16_t type : {24, 86}) {
        DeviceFixture f(inLoader(sim::DeviceConfig::erased(type, 29'632)));
        f.toolListensAt(57600);
        f.received(20);
        f.tool.run.scrambleState = 0x1234'5678;
        // Each boot-loader step agrees a new state; the boot loader must leave the old one first.
        for (int agreement = 0; agreement < 3; ++agreement) {
            StartScrambling(f.tool);
            f.received(1);
            SendCommand(f.tool, Bytes{'Y'}, 0);
            const Bytes version = delivered(f, 200);
            ASSERT_FALSE(version.empty()) << type << " agreement " << agreement;
            EXPECT_EQ(version[0], 'Y') << type << " agreement " << agreement;
        }
        EXPECT_EQ(f.device.counters().badPackets, 0u);

        SendCommand(f.tool, Bytes{0x95}, 0);
        Bytes expected(8192 / 3 + 1, '.'); // one "." for every 3 of 8,192
        expected.push_back('+');
        EXPECT_EQ(delivered(f, 2000), expected) << type;
    }
}

TEST(DeviceFaults, EachFaultShowsOnTheLine) {
    auto writeOf = [](std::uint32_t k) {
        Bytes w{0x23, 0x00, std::uint8_t(0x80 + k), 0x00};
        w.resize(4 + 128, 0x22);
        return w;
    };
    {
        sim::DeviceConfig c = inLoader(sim::DeviceConfig::erased(1, 8'519));
        c.faults.silent = true;
        DeviceFixture f(c);
        f.toolListensAt(9600);
        EXPECT_TRUE(f.ask({'Y'}).empty());
    }
    {
        sim::DeviceConfig c = inLoader(sim::DeviceConfig::erased(1, 8'519));
        c.faults.refuseAll = true;
        DeviceFixture f(c);
        f.toolListensAt(9600);
        EXPECT_EQ(withoutPrompts(f.ask({'Y'})), Bytes{'-'});
    }
    {
        sim::DeviceConfig c = inLoader(sim::DeviceConfig::erased(1, 8'519));
        c.faults.silentAfterBlocks = 2;
        DeviceFixture f(c);
        f.toolListensAt(9600);
        EXPECT_EQ(withoutPrompts(f.ask(writeOf(20))), Bytes{'+'});
        EXPECT_EQ(withoutPrompts(f.ask(writeOf(21))), Bytes{'+'});
        EXPECT_TRUE(withoutPrompts(f.ask(writeOf(22))).empty());
    }
    {
        sim::DeviceConfig c = inLoader(sim::DeviceConfig::erased(1, 8'519));
        c.faults.lateMs = 500;
        DeviceFixture f(c);
        f.toolListensAt(9600);
        f.received(1);
        f.command({'Y'});
        EXPECT_TRUE(withoutPrompts(f.received(450)).empty());
        EXPECT_EQ(withoutPrompts(f.received(200)).size(), 8u);
    }
    {
        sim::DeviceConfig c = inLoader(sim::DeviceConfig::erased(1, 8'519));
        c.faults.dropEvery = 3;
        DeviceFixture f(c);
        f.toolListensAt(9600);
        EXPECT_TRUE(withoutPrompts(f.ask({'W'})).empty()) << "a packet that lost a byte is no command";
    }
    {
        sim::DeviceConfig c = inLoader(sim::DeviceConfig::erased(1, 8'519));
        c.faults.noiseEvery = 2;
        DeviceFixture f(c);
        f.toolListensAt(9600);
        f.received(1);
        f.command({'W'});
        const Bytes reply = withoutPrompts(f.received(200));
        EXPECT_EQ(reply.size(), 65u);
        EXPECT_NE(reply.back(), byteSum(std::span(reply.data(), 64), 13));
    }
}


// Layout 8,519 writes and checks block 2k at the address bytes 00, 80 + k, 00.
Bytes writeOfBlock(std::uint32_t k, std::uint8_t fill = 0x22) {
    Bytes w{0x23, 0x00, std::uint8_t(0x80 + k), 0x00};
    w.resize(4 + 128, fill);
    return w;
}
Bytes checkOfBlock(std::uint32_t k) { return {'L', 0x00, std::uint8_t(0x80 + k), 0x00}; }

/// A type-1 device of layout 8,519 whose boot loader already runs, with `faults`; the tool
/// listens at the boot loader's speed.
struct FaultyLoader : DeviceFixture {
    explicit FaultyLoader(const sim::DeviceFaults& faults) : DeviceFixture(withFaults(faults)) { toolListensAt(9600); }
    static sim::DeviceConfig withFaults(const sim::DeviceFaults& faults) {
        sim::DeviceConfig c = inLoader(sim::DeviceConfig::erased(1, 8'519));
        c.faults = faults;
        return c;
    }
};

// A boot loader that hangs answers every step before the one it hangs at, and nothing after.
TEST(DeviceFaults, AHungBootLoaderAnswersNothingFromItsStepOn) {
    const sim::CyclePhase phases[] = {sim::CyclePhase::Erase, sim::CyclePhase::Write, sim::CyclePhase::Verify};
    for (int hangsAt = 0; hangsAt < 3; ++hangsAt) {
        sim::DeviceFaults faults;
        faults.silentFrom = phases[hangsAt];
        FaultyLoader f(faults);
        EXPECT_EQ(withoutPrompts(f.ask(checkOfBlock(1))).size(), 4u) << hangsAt << ": a comparison is no verify";
        const Bytes steps[] = {{0x6B}, writeOfBlock(1), checkOfBlock(1)};
        for (int step = 0; step < 3; ++step) {
            const Bytes reply = withoutPrompts(f.ask(steps[step], 300));
            EXPECT_EQ(reply.empty(), step >= hangsAt) << "hangs at " << hangsAt << ", step " << step;
        }
        EXPECT_TRUE(withoutPrompts(f.ask({'Y'})).empty()) << hangsAt << ": and stays silent";
        const bool written = hangsAt > 1;
        EXPECT_EQ(f.device.memory()[2 * 128], written ? 0x22 : 0xFF) << hangsAt << ": a hung loader stores nothing";
    }
}

// The n-th block of a write pass is stored with one bit flipped and acknowledged; the pass
// ends with any other command. Once: the next pass stores it well.
TEST(DeviceFaults, AWeakCellFlipsOneBitOfTheNthBlockOfAWritePass) {
    for (const bool once : {false, true}) {
        sim::DeviceFaults faults;
        faults.flipBitInBlock = 2;
        faults.flipBitOnce = once;
        FaultyLoader f(faults);
        for (int pass = 0; pass < 2; ++pass) {
            for (std::uint32_t k = 1; k <= 3; ++k)
                EXPECT_EQ(withoutPrompts(f.ask(writeOfBlock(k))), Bytes{'+'}) << once << " pass " << pass << " k " << k;
            const Bytes& m = f.device.memory();
            for (std::uint32_t k = 1; k <= 3; ++k) {
                int bits = 0;
                for (std::size_t i = 0; i < 128; ++i) bits += std::popcount(unsigned(m[2 * k * 128 + i] ^ 0x22));
                const bool flipped = k == 2 && !(once && pass == 1);
                EXPECT_EQ(bits, flipped ? 1 : 0) << once << " pass " << pass << " k " << k;
            }
            EXPECT_EQ(withoutPrompts(f.ask({'Y'})).size(), 8u) << "another command ends the pass";
        }
    }
}

TEST(DeviceFaults, APulledCableTakesTheDeviceAwayBeforeTheNextBlock) {
    sim::DeviceFaults faults;
    faults.unplugAfterBlocks = 2;
    FaultyLoader f(faults);
    int pulled = 0;
    f.device.onCablePulled = [&pulled] { ++pulled; };
    EXPECT_EQ(withoutPrompts(f.ask(writeOfBlock(1))), Bytes{'+'});
    EXPECT_EQ(withoutPrompts(f.ask(writeOfBlock(2))), Bytes{'+'});
    EXPECT_EQ(pulled, 0);
    EXPECT_TRUE(f.ask(writeOfBlock(3), 300).empty());
    EXPECT_EQ(pulled, 1);
    EXPECT_EQ(f.device.memory()[6 * 128], 0xFF) << "the block after the pull is not stored";
    EXPECT_TRUE(f.ask({'Y'}).empty());
    EXPECT_EQ(pulled, 1);
}

TEST(DeviceFaults, JunkComesOnceBeforeTheFirstReply) {
    sim::DeviceFaults faults;
    faults.junkBeforeFirstReply = 5;
    FaultyLoader f(faults);
    const Bytes first = f.received(250);
    ASSERT_GT(first.size(), 5u);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 5), hexBytes("00 FF F0 80 FE"));
    EXPECT_TRUE(std::all_of(first.begin() + 5, first.end(), [](std::uint8_t b) { return b == '?'; }));
    EXPECT_EQ(withoutPrompts(f.ask({'Y'})).size(), 8u) << "later replies come clean";
}

// Noise on the line hits both ways: the tool's command arrives altered and goes unheard, and
// what the device sends arrives altered.
TEST(DeviceFaults, LineNoiseAltersBytesBothWays) {
    sim::DeviceFaults faults;
    faults.lineNoise = 1;
    FaultyLoader f(faults);
    const Bytes prompts = f.received(250);
    ASSERT_FALSE(prompts.empty());
    EXPECT_TRUE(std::none_of(prompts.begin(), prompts.end(), [](std::uint8_t b) { return b == '?'; }));
    f.command({'Y'});
    f.received(200);
    EXPECT_EQ(f.device.counters().commands, 0u);

    // A chance of one in 20: most bytes come through, some do not.
    faults.lineNoise = 20;
    FaultyLoader g(faults);
    const Bytes more = g.received(3000);
    const auto clean = std::count(more.begin(), more.end(), '?');
    EXPECT_GT(clean, 0);
    EXPECT_LT(clean, static_cast<std::ptrdiff_t>(more.size()));
}

// A frame whose length byte was hit waits for more bytes than come; the pause before the
// tool's next try ends it, so the try is heard.
TEST(DeviceFaults, APauseEndsAFrameBrokenOffByNoise) {
    DeviceFixture f(inLoader(sim::DeviceConfig::erased(166, 6'471)));
    f.toolListensAt(115200);
    f.received(20);
    f.toolSends(hexBytes("00 C8 59 01 02 03")); // a frame start that claims 200 bytes
    f.received(600);
    const Bytes reply = f.ask({'Y'}, 300);
    EXPECT_FALSE(reply.empty());
    EXPECT_EQ(f.device.counters().commands, 1u);
}

} // namespace
} // namespace isp
