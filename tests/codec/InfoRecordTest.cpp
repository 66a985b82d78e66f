/*
 * Parses information records of kinds 1 to 6 and identifies older firmware images by a
 * fingerprint. RecordBytes writes records field by field, with the checksum added last, so the
 * parser is tested against bytes that do not come from buildRecord; one test then runs the builder
 * against the parser. A parsed record yields a device type, a language and a version record made
 * of two leading bytes and text. When a record is refused, all three fall back to their initial
 * values. Images go through identifyImage, which prefers a valid record and otherwise looks the
 * fingerprint up in LegacyVersionTable.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>

#include "firmware/InfoRecord.h"
#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"

namespace isp {
namespace ISP_TEST_FILE {

using Record = std::array<std::uint8_t, 64>;

/// A record written byte by byte as the format describes it.
struct RecordBytes {
    Record r{};
    RecordBytes& at(std::size_t offset, std::string_view text) {
        std::memcpy(r.data() + offset, text.data(), text.size());
        return *this;
    }
    RecordBytes& byte(std::size_t offset, std::uint8_t value) {
        r[offset] = value;
        return *this;
    }
    // Adds the bytes from first to last, both included, and keeps the low 8 bits. Call it after
    // the fields it covers are set, because later writes do not update it. The extra value stands
    // in for a covered byte outside that range.
    RecordBytes& sum(std::size_t first, std::size_t last, std::size_t into, std::uint8_t extra = 0) {
        r[into] = static_cast<std::uint8_t>(std::accumulate(r.begin() + first, r.begin() + last + 1, extra));
        return *this;
    }
};

const std::string kDesc = "CONTROL PANEL FIRMWARE ENGLISH  "; // 32 bytes

// Kind 3 holds the type at 1, version and date at 2 to 17, the description at 18 to 49 and the
// checksum of bytes 1 to 17 at 50. The kind byte and the description are not summed.
RecordBytes kind3() {
    RecordBytes b;
    b.byte(0, 3).byte(1, 146).at(2, "1.23 2024-01-31 ").at(18, kDesc).sum(1, 17, 50);
    return b;
}

TEST(InfoRecord, Kind3YieldsTypeAndFortyEightBytes) {
    const auto r = parseInfoRecord(kind3().r);
    EXPECT_EQ(r.deviceType, 146);
    // The first byte is the type, 146 = 0x92. The explicit length 2 keeps the prefix independent
    // of zero bytes, which other tests here need.
    EXPECT_EQ(r.versionRecord, std::string("\x92\x03", 2) + "1.23 2024-01-31 " + kDesc);
    EXPECT_EQ(r.language, 1); // ENGLISH, from the text
}

// Cases that damage a summed byte compute the checksum again, so the format rule itself has to
// reject them. The description and the kind byte lie outside the sum and need no new one.
TEST(InfoRecord, AnyBrokenFieldGivesUnknown) {
    struct Case {
        const char* what;
        RecordBytes record;
    } cases[] = {
        {"checksum", kind3().byte(50, kind3().r[50] + 1)},
        {"version dot", kind3().byte(3, ',').sum(1, 17, 50)},
        {"date dash", kind3().byte(11, '/').sum(1, 17, 50)},
        {"blank", kind3().byte(17, '_').sum(1, 17, 50)},
        {"unprintable description", kind3().byte(30, 0x1F)},
        {"kind 7", kind3().byte(0, 7)},
        {"kind 0", kind3().byte(0, 0)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = parseInfoRecord(c.record.r);
        EXPECT_EQ(r.versionRecord, initialVersionRecord());
        EXPECT_EQ(r.deviceType, 0);
        EXPECT_EQ(r.language, 0xFF);
    }
}

TEST(InfoRecord, TrailingZeroOfTheDescriptionCountsAsBlank) {
    auto b = kind3().byte(49, 0);
    const auto r = parseInfoRecord(b.r);
    EXPECT_EQ(r.versionRecord.back(), ' ');
    EXPECT_EQ(r.deviceType, 146);
}

// The type is 0x01 * 256 + 0x06 = 262, but the version record has one byte for it and keeps the
// low one, 0x06. Here the checksum also covers the kind byte.
TEST(InfoRecord, Kind5HasSixteenBitTypeHighByteFirst) {
    RecordBytes b;
    b.byte(0, 5).byte(1, 0xFF).byte(2, 0x01).byte(3, 0x06).at(4, "2.05 2025-12-24 ").at(20, std::string(32, 'x'));
    b.sum(0, 19, 52);
    const auto r = parseInfoRecord(b.r);
    EXPECT_EQ(r.deviceType, 262);
    EXPECT_EQ(static_cast<std::uint8_t>(r.versionRecord[0]), 0x06);
    EXPECT_EQ(r.versionRecord.substr(2), "2.05 2025-12-24 " + std::string(32, 'x'));
}

// Kind 6 stores digits without separators: 123452 becomes 1.23.452 and 20240131 becomes
// 2024-01-31, so the text grows from 14 to 20 characters with its closing blank.
TEST(InfoRecord, Kind6BuildsThreePartVersion) {
    RecordBytes b;
    b.byte(0, 6).byte(1, 0xFF).byte(2, 0).byte(3, 200).at(4, "12345220240131").at(18, std::string(32, 'd'));
    b.sum(0, 17, 50);
    const auto r = parseInfoRecord(b.r);
    EXPECT_EQ(r.versionRecord.substr(2), "1.23.452 2024-01-31 " + std::string(32, 'd'));
    EXPECT_EQ(r.deviceType, 200);
}

TEST(InfoRecord, StoredLanguageWinsOverTheText) {
    RecordBytes b;
    // Kind 4 keeps the language at 50, after the description, and its checksum at 51. Bytes 1 to
    // 17 and the language are summed, which is why 7 is passed as extra.
    b.byte(0, 4).byte(1, 12).at(2, "1.00 2024-01-31 ").at(18, kDesc).byte(50, 7).sum(1, 17, 51, 7);
    EXPECT_EQ(parseInfoRecord(b.r).language, 7);
    // 0xFF means that no language is stored, so the name in the description decides.
    b.byte(50, 0xFF).sum(1, 17, 51, 0xFF);
    EXPECT_EQ(parseInfoRecord(b.r).language, 1);
}

// The highest code found wins, wherever the name stands and whatever its case: ENGLISH is 1 and
// GERMAN is 4, so both orders give 4.
TEST(InfoRecord, LastLanguageInCodeOrderWins) {
    struct Case {
        std::string text;
        std::uint8_t language;
    } cases[] = {{"ENGLISH AND GERMAN", 4}, {"german english", 4}, {"NO NAME AT ALL", 0xFF}, {"IRELAND", 10},
                 {"IRISH", 0xFF}};
    for (const auto& c : cases) {
        RecordBytes b;
        std::string d = c.text;
        d.resize(32, ' ');
        b.byte(0, 3).byte(1, 5).at(2, "1.00 2024-01-31 ").at(18, d).sum(1, 17, 50);
        EXPECT_EQ(parseInfoRecord(b.r).language, c.language) << c.text;
    }
}

// Kinds 1 and 2 have no type or description, so the type byte stays 0. Their checksum follows the
// text directly, at 5 and at 16.
TEST(InfoRecord, VersionOnlyKinds) {
    RecordBytes k1;
    k1.byte(0, 1).at(1, "3.14").sum(1, 4, 5);
    EXPECT_EQ(parseInfoRecord(k1.r).versionRecord, std::string("\x00\x03", 2) + "3.14");
    RecordBytes k2;
    k2.byte(0, 2).at(1, "3.14 2020-02-29").sum(1, 15, 16);
    EXPECT_EQ(parseInfoRecord(k2.r).versionRecord, std::string("\x00\x03", 2) + "3.14 2020-02-29");
    EXPECT_EQ(parseInfoRecord(k2.r).deviceType, 0);
}

TEST(InfoRecord, BuilderWritesRecordsTheParserAccepts) {
    for (int kind = 1; kind <= 6; ++kind) {
        SCOPED_TRACE(kind);
        const auto r = parseInfoRecord(buildRecord({kind, 77, "4.56", "2023-07-08", "SPANISH", 0xFF}));
        EXPECT_EQ(r.versionRecord[1], '\x03');
        EXPECT_EQ(r.deviceType, kind >= 3 ? 77 : 0);
        EXPECT_EQ(r.language, kind >= 3 ? 16 : 0xFF);
    }
}

// The image is built to match an entry of the default table for the given version word. The stored
// length is 4 more than the layout.
FirmwareImage legacyImage(std::uint32_t layout, std::optional<RecordSpec> record, std::uint16_t word) {
    ImageSpec spec;
    spec.layout = layout;
    spec.record = record;
    spec.legacyVersionWord = word;
    FirmwareImage image;
    image.data = buildSampleImage(spec, LegacyVersionTable{});
    image.layout = layout;
    image.storedLength = static_cast<std::int32_t>(layout + 4);
    return image;
}

TEST(InfoRecord, LegacyImagesAreKnownByFingerprint) {
    const LegacyVersionTable table;
    auto image = legacyImage(32'768, std::nullopt, 0x0102);
    identifyImage(image, table);
    EXPECT_EQ(image.versionRecord, std::string("\x00\x02", 2) + "1.02 12MHz");
    EXPECT_FALSE(image.clock24MHz);
    EXPECT_EQ(image.deviceType, 0);

    // The low digits of 0x8958 give version 9.58, and the top bit does not show in them.
    image = legacyImage(65'536, std::nullopt, 0x8958);
    identifyImage(image, table);
    EXPECT_EQ(image.versionRecord.substr(2), "9.58 24MHz");
    EXPECT_TRUE(image.clock24MHz);

    image = legacyImage(65'536, std::nullopt, 0xFFFF);
    identifyImage(image, table);
    EXPECT_EQ(image.versionRecord, std::string("\x00\x00", 2) + "prototype");

    // A fingerprint the table does not hold.
    image.data[image.data.size() - 1] ^= 0x55;
    // The image still carries the prototype text from the call before, so this also shows that a
    // failed lookup resets the version record.
    identifyImage(image, table);
    EXPECT_EQ(image.versionRecord, initialVersionRecord());
}

TEST(InfoRecord, ValidPrimaryRecordOfALegacyImageWins) {
    // Steered to a table fingerprint first, then given a primary record: the record decides.
    auto image = legacyImage(65'536, RecordSpec{5, 12, "7.77", "2001-01-01", "", 0xFF}, 0);
    identifyImage(image, LegacyVersionTable{});
    EXPECT_EQ(image.deviceType, 12);
    EXPECT_EQ(image.versionRecord.substr(2, 4), "7.77");
    // The clock flag is set even though the version text comes from the record.
    EXPECT_TRUE(image.clock24MHz);
}

TEST(InfoRecord, FingerprintPinnedIndependently) {
    // The legacy tests above build their images with the same fingerprint function, so pin it
    // here against the definition, worked step by step over the bytes 0, 1, ... 127.
    std::array<std::uint8_t, 128> block{};
    std::uint8_t h = 0x9B, lo = 0x45;
    for (int i = 0; i < 128; ++i) {
        const auto b = static_cast<std::uint8_t>(i);
        block[static_cast<std::size_t>(i)] = b;
        // With the first byte 0, h goes from 0x9B to 0x37 by rotation and to 0x40 by adding 9.
        h = static_cast<std::uint8_t>(static_cast<std::uint8_t>((h << 1) | (h >> 7)) + b + 9);
        // Cut to 8 bits before the rotation, or a carry would come back in through t >> 7. The
        // first step gives 0x45 + 0x5B = 0xA0, which rotates to 0x41.
        const auto t = static_cast<std::uint8_t>(static_cast<std::uint8_t>(lo + 0x5B) ^ b);
        lo = static_cast<std::uint8_t>((t << 1) | (t >> 7));
    }
    EXPECT_EQ(legacyFingerprint(block), (h << 8) | lo);
}

} // namespace
} // namespace isp
