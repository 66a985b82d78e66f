/*
 * Checks the rules a simulated boot loader answers by: which block an address names, how that
 * block is checked, and what the reply bytes are. A layout number selects a memory map, which
 * turns address bytes and a level into a block and then picks the check method and seed. The reply
 * functions turn such results, or a module's data, into bytes. Expected values are fixed numbers
 * or come from the tool's own functions, so both sides are held to the same rules.
 */
#include <gtest/gtest.h>

#include <random>

#include "firmware/InfoRecord.h"
#include "firmware/SampleImage.h"
#include "platform/Checksums.h"
#include "programming/checks/BlockChecks.h"
#include "sim/DeviceReplies.h"
#include "sim/MemoryMap.h"
#include "support/ByteText.h"

namespace isp {
namespace ISP_TEST_FILE {

using sim::BlockCheck;
using sim::MemoryMap;
using test::Bytes;
using test::hexBytes;

// One address as it appears in a command, with the block it must name. Level 1 selects the second
// processor; an empty block means the map must refuse the address.
struct Target {
    std::uint32_t layout;
    const char* address;
    std::uint8_t level;
    std::optional<std::uint32_t> block;
};

// The block plan's addresses as the boot loaders read them, edge cases first.
TEST(DeviceMemoryMap, WriteAddressesNameTheBlocksOfTheBlockPlan) {
    // Byte order and base both depend on the layout. For 137,351, 00 47 80 is 0x4780; adding
    // 0x1C000 gives 0x20780, which is block 1,039. For 57,344, 80 10 is read low byte first as
    // 0x1080, one block above 0x1000.
    const Target cases[] = {
        {8'519, "00 8A 00", 0, 20},        // the first block written: 0x8000 + 20 x 128
        {34'919, "00 FF 80", 0, 255},      // 0x7F80 + 0x8000
        {137'351, "02 7F 80", 0, 1'023},   // 0x1FF80 + 0x8000
        {137'351, "00 40 00", 0, 1'024},   // 0x20000 - 0x1C000
        {137'351, "00 47 80", 0, 1'039},
        {6'471, "00 87 00", 0, 0},
        {105'671, "00 90 80", 0, 1},
        {132'071, "00 8C 00", 0, 0},
        {122'880, "80 00 00", 0, 1},       // three bytes, low first
        {524'288, "00 FF 07", 0, 4'094},
        {28'672, "00 80", 0, 0},           // two bytes, low first, from 0x8000
        {57'344, "80 10", 0, 1},
        {65'536, "80 FF", 0, 511},
        {1'326'656, "03 E0 00", 0, 1'984}, // the first processor's last block
        {1'326'656, "00 00 00", 1, 1'985}, // the second processor's first
        {8'519, "00 7F 80", 0, std::nullopt},  // below the memory
        {8'519, "00 8A 01", 0, std::nullopt},  // not a block boundary
        {34'919, "00 00 80", 1, std::nullopt}, // no second processor
        {25'540, "00 64 00", 0, std::nullopt}, // past the end
    };
    for (const auto& c : cases) {
        const auto map = MemoryMap::ofLayout(c.layout);
        ASSERT_TRUE(map) << c.layout;
        const auto ref = map->writeTarget(hexBytes(c.address), c.level);
        // Comparing presence first covers the refusals, and it guarantees that the expected block
        // exists before it is dereferenced below.
        ASSERT_EQ(ref.has_value(), c.block.has_value()) << c.layout << " " << c.address;
        if (ref) EXPECT_EQ(ref->block, *c.block) << c.layout << " " << c.address;
    }
}

TEST(DeviceMemoryMap, CheckAddressesFollowTheMemoryMap) {
    // Check addresses may differ from write addresses: on 32,768, 80 FF is 0xFF80, and taking off
    // 0x8000 leaves 0x7F80, block 255. Every case here must name a block, as the loop dereferences
    // it.
    const Target cases[] = {
        {8'519, "00 8A 00", 0, 20},
        {137'351, "00 40 00", 0, 1'024},
        {1'326'656, "00 00 00", 1, 1'984}, // the check names the second processor's blocks one earlier
        {32'768, "80 FF", 0, 255},         // "L 80 FF" on a 32 KB part: its last block
        {65'536, "80 FF", 0, 511},
    };
    for (const auto& c : cases) {
        const auto ref = MemoryMap::ofLayout(c.layout)->checkTarget(hexBytes(c.address), c.level);
        ASSERT_TRUE(ref) << c.layout;
        EXPECT_EQ(ref->block, *c.block) << c.layout << " " << c.address;
    }
}

TEST(DeviceMemoryMap, EachLayoutChecksByItsMethod) {
    struct Case {
        std::uint32_t layout;
        std::uint32_t block;
        char letter;
        BlockCheck method;
        std::uint32_t seed;
    };
    // Layout alone does not settle the method. On 993,828, block 100 gives a CRC for L but a
    // computed check for C; on 1,266,864 the method changes between blocks 9,499 and 9,500, where
    // the seed becomes 1,216,000 - 1,197,568 = 18,432.
    const Case cases[] = {
        {6'471, 0, 'L', BlockCheck::Computed, 0x8700}, // seeded with the block's address
        {8'519, 20, 'L', BlockCheck::Crc, 0},
        {65'536, 3, 'L', BlockCheck::Pair, 0},
        {993'828, 100, 'L', BlockCheck::Crc, 0},
        {993'828, 2'016, 'C', BlockCheck::Computed, 2'016 * 128},
        {993'828, 100, 'C', BlockCheck::Computed, 100 * 128},
        {1'266'864, 9'499, 'L', BlockCheck::Crc, 0},
        {1'266'864, 9'500, 'L', BlockCheck::Computed, 9'500 * 128 - 1'197'568},
    };
    for (const auto& c : cases) {
        const auto map = MemoryMap::ofLayout(c.layout);
        std::uint32_t seed = 0;
        // The reference carries the device address beside the block number, because layout 6,471
        // starts at 0x8700 and its seed is that address, not the offset 0.
        const sim::BlockRef ref{c.block, c.layout == 6'471 ? 0x8700 + c.block * 128 : c.block * 128};
        EXPECT_EQ(map->checkOf(ref, c.letter, seed), c.method) << c.layout << " block " << c.block;
        // The seed has a meaning only for the computed method; the zeros in the other rows are
        // placeholders.
        if (c.method == BlockCheck::Computed) EXPECT_EQ(seed, c.seed) << c.layout << " block " << c.block;
    }
}

// The device's check values and the tool's expectations were written apart from the same
// description; they must agree on every block.
TEST(DeviceBlockChecks, AgreeWithWhatTheToolExpects) {
    // The fixed seed yields the same 200 blocks on every run, so a failure can be reproduced.
    std::mt19937 random(11);
    for (int n = 0; n < 200; ++n) {
        std::array<std::uint8_t, 128> block{};
        for (auto& b : block) b = static_cast<std::uint8_t>(random());
        const std::uint32_t seed = random();

        const auto computed = sim::blockCheckReply(block, BlockCheck::Computed, seed);
        const std::uint32_t v = computedBlockCheck(seed, block);
        // The device sends the value high byte first: 0x12345678 goes out as 12 34 56 78.
        EXPECT_EQ(computed, (std::array<std::uint8_t, 4>{std::uint8_t(v >> 24), std::uint8_t(v >> 16),
                                                         std::uint8_t(v >> 8), std::uint8_t(v)}));

        const auto pair = sim::blockCheckReply(block, BlockCheck::Pair, 0);
        EXPECT_EQ(pair, pairBlockCheck(block));
        // The pair of the last block is the legacy fingerprint the tool identifies old devices by.
        EXPECT_EQ(pair[0] << 8 | pair[1], legacyFingerprint(block));
        // The last two bytes are the complements of the first two, so 3C is matched by C3. The
        // cast is needed because ~ works on an int and sets the upper bits as well.
        EXPECT_EQ(pair[2], std::uint8_t(~pair[0]));
        EXPECT_EQ(pair[3], std::uint8_t(~pair[1]));

        const std::uint32_t crc = crc32Mpeg2(block);
        EXPECT_EQ(sim::blockCheckReply(block, BlockCheck::Crc, 0),
                  (std::array<std::uint8_t, 4>{std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                                               std::uint8_t(crc)}));
    }
}

TEST(DeviceBlockChecks, BlankCheckReportsInTheLayoutsSteps) {
    // The tool counts each "." as the layout's step toward 8192.
    EXPECT_EQ(MemoryMap::ofLayout(6'471)->blankDots(), 26u);  // step 327
    // A started step counts as a full dot: 8,192 / 372 is just over 22, hence 23. Steps that
    // divide evenly add none, as 8,192 / 32 = 256 shows.
    EXPECT_EQ(MemoryMap::ofLayout(8'519)->blankDots(), 23u);  // step 372
    EXPECT_EQ(MemoryMap::ofLayout(25'540)->blankDots(), 8'192u);
    EXPECT_EQ(MemoryMap::ofLayout(65'536)->blankDots(), 256u);
    EXPECT_EQ(MemoryMap::ofLayout(32'768)->blankDots(), 128u); // no step of its own: 64
}

TEST(DeviceReplies, IspVersionInEveryFormat) {
    sim::IspModule m;
    m.version = "5.01";
    m.variant = 7;
    struct Case {
        sim::IspReplyFormat format;
        const char* expected;
    };
    // Sums: of all bytes but the last.
    const Case cases[] = {
        {sim::IspReplyFormat::OldModule, "31 30 33 94"},
        {sim::IspReplyFormat::v, "76 35 2E 30 31 3A"},
        {sim::IspReplyFormat::W, "57 35 2E 30 31 F1 0C"},
        {sim::IspReplyFormat::Y, "59 35 2E 30 31 00 F1 0E"},
        {sim::IspReplyFormat::L, "4C 35 2E 30 31 00 F1 07 08"},
        {sim::IspReplyFormat::V, "56 35 2E 30 31 00 F1 5A C3 A5 3C"},
    };
    for (const auto& c : cases) {
        m.format = c.format;
        // The device type 241 appears as F1 in the formats that carry it, and only L also sends
        // the variant, 07.
        const Bytes r = sim::ispVersionReply(m, 241);
        EXPECT_EQ(r, hexBytes(c.expected)) << int(c.format);
        // V ends in four fixed bytes instead of a sum, and the old module's reply is held by the
        // table alone.
        if (c.format != sim::IspReplyFormat::OldModule && c.format != sim::IspReplyFormat::V)
            EXPECT_EQ(r.back(), byteSum(std::span(r.data(), r.size() - 1)));
    }
    // The version the tool reads from characters 2, 4 and 5.
    m.format = sim::IspReplyFormat::Y;
    // The format is set again because the loop left it at V. Indexes 1, 3 and 4 step over the dot
    // in 5.01.
    const Bytes r = sim::ispVersionReply(m, 1);
    EXPECT_EQ(std::string({char(r[1]), char(r[3]), char(r[4])}), "501");
}

TEST(DeviceReplies, VersionRecordEndsWithItsSumFrom13) {
    EXPECT_EQ(sim::versionRecordReply(Bytes(64, 0x00)).back(), 0x0D);
    // The sum keeps only its low byte: 13 + 16,320 = 16,333, or 0x3FCD, leaves CD.
    EXPECT_EQ(sim::versionRecordReply(Bytes(64, 0xFF)).back(), 0xCD); // 13 + 64 x 255
    const Bytes r = sim::versionRecordReply(Bytes(64, 0x01));
    EXPECT_EQ(r.size(), 65u);
    EXPECT_EQ(r.back(), 13 + 64);
}

TEST(DeviceReplies, ConfirmationTextByStoredSize) {
    // Stored sizes are the layout plus 4, as 8,523 is for 8,519. The text follows no size order:
    // 29,636 and 2,145,860 share one, while 57,348 between them has another. Case and hyphen
    // count, since the tool's side compares exact text.
    EXPECT_EQ(sim::confirmationText(524'292), "SP-Ready");
    EXPECT_EQ(sim::confirmationText(29'636), "ISP-Ready");
    EXPECT_EQ(sim::confirmationText(2'145'860), "ISP-Ready");
    EXPECT_EQ(sim::confirmationText(8'523), "ISP READY");
    EXPECT_EQ(sim::confirmationText(57'348), "ISP READY");
    EXPECT_EQ(sim::confirmationText(65'540), "ISP ready");
    EXPECT_EQ(sim::confirmationText(128 * 10 + 72), "ISP ready"); // a block image
}

TEST(DeviceReplies, VersionRewrittenInEveryRecordKind) {
    for (int kind = 1; kind <= 6; ++kind) {
        RecordSpec spec;
        spec.kind = kind;
        spec.deviceType = 77;
        spec.version = "1.05";
        const auto built = buildRecord(spec);
        const Bytes rewritten = sim::withRecordVersion(Bytes(built.begin(), built.end()), "2.34");
        std::array<std::uint8_t, 64> r{};
        // The copy has no bound of its own, so the rewritten record must not exceed 64 bytes; a
        // shorter one would leave zeros at the end.
        std::copy(rewritten.begin(), rewritten.end(), r.begin());
        const auto parsed = parseInfoRecord(r);
        EXPECT_EQ(parsed.versionRecord[1], 0x03) << "kind " << kind << ": still valid";
        EXPECT_NE(parsed.versionRecord.find("2.34"), std::string::npos) << "kind " << kind;
    }
}

} // namespace
} // namespace isp
