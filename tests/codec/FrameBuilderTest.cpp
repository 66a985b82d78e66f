/*
 * Builds frames of eight kinds from small payloads and compares them byte for byte with hex text,
 * then probes the longest payload each of these kinds takes and the width of the length fields.
 * The build helper runs BuildFrame into a FrameBytes buffer and copies the result out as plain
 * bytes. The kinds differ in what the length counts, in its byte order and in how much of the
 * address and type they use.
 */
#include <gtest/gtest.h>

#include "link/FrameBuilder.h"
#include "support/ByteText.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::hexBytes;
using test::hexText;

Bytes build(FrameKind kind, const Bytes& payload, std::uint16_t address = 0, std::uint16_t type = 0) {
    FrameBytes out;
    EXPECT_TRUE(BuildFrame(kind, {address, type}, payload, out));
    return {out.span().begin(), out.span().end()};
}

TEST(FrameBuilder, ExampleFramesOfEveryKind) {
    struct Case {
        const char* name;
        FrameKind kind;
        std::uint16_t address;
        std::uint16_t type;
        const char* payload;
        const char* frame;
    };
    // Sum8 has one byte for the address, so 300 goes out as 00 while 255 still fits as FF. Its
    // last byte is the low byte of the sum of all bytes before it: FF + FF + 00 + 03 + 81 + 3C =
    // 2BE, hence BE. SLink repeats a limit of its address in the eleventh byte, 7F for 126 but FF
    // for 127.
    const Case cases[] = {
        {"Addressed16 empty", FrameKind::Addressed16, 0x0102, 0, "", "FF FF 01 02 01 FF 37 93"},
        {"Addressed16", FrameKind::Addressed16, 300, 0, "10 20", "FF FF 01 2C 03 FF 10 20 E4 2C"},
        {"Sum8 address 300", FrameKind::Sum8, 300, 0, "3C", "FF FF 00 03 81 3C BE"},
        {"Sum8 address 255", FrameKind::Sum8, 255, 0, "3C", "FF FF FF 03 81 3C BD"},
        {"Sum8 empty", FrameKind::Sum8, 5, 0, "", "FF FF 05 02 81 86"},
        {"SLink address 127", FrameKind::SLink, 127, 0, "3C", "FF 53 7F 0D 00 04 80 00 1B 9C FF 3C 3B 7F"},
        {"SLink address 126", FrameKind::SLink, 126, 0, "3C", "FF 53 7E 0D 00 04 80 00 1B 9C 7F 3C E6 0B"},
        {"Crc32 empty", FrameKind::Crc32, 0, 0, "", "00 00 00 B7 64 7D"},
        {"Crc32", FrameKind::Crc32, 0, 0, "FF 3C", "00 02 FF 3C 6B 34 56 48"},
        {"Addressed0 ignores the address", FrameKind::Addressed0, 77, 0, "3C", "FF FF 00 00 02 FF 3C 6F 66"},
        // 00 "FLW" "013C" "C2" "X": the check is AddRotate8 from 7 over "0013C".
        {"HexText", FrameKind::HexText, 0, 0, "3C", "00 46 4C 57 30 30 31 33 43 43 32 58"},
        {"Vg type 94", FrameKind::Vg, 0, 94, "3C", "56 47 00 04 01 3C FF 83"},
        {"Vg type 95", FrameKind::Vg, 0, 95, "3C", "56 47 00 04 03 3C FF 7B"},
        {"Raw", FrameKind::Raw, 9, 0, "00 3C FF", "00 3C FF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexText(build(c.kind, hexBytes(c.payload), c.address, c.type)), c.frame) << c.name;
}

TEST(FrameBuilder, PayloadsTooLongForTheirKindAreRefused) {
    struct Case {
        FrameKind kind;
        std::size_t longest;
    };
    // Where a frame must stay within 255 bytes, the limit is 255 less the fixed bytes: 8 for
    // Addressed16, 6 for Sum8 and Crc32, 13 for SLink.
    const Case cases[] = {
        {FrameKind::Addressed16, 247}, {FrameKind::Addressed0, 247}, {FrameKind::Sum8, 249},
        {FrameKind::Crc32, 249},       {FrameKind::SLink, 242},      {FrameKind::HexText, 255},
        {FrameKind::Vg, 255},          {FrameKind::Raw, 255},
    };
    for (const auto& c : cases) {
        FrameBytes out;
        EXPECT_TRUE(BuildFrame(c.kind, {}, Bytes(c.longest, 0x5A), out)) << int(c.kind);
        if (c.kind != FrameKind::HexText && c.kind != FrameKind::Vg) {
            EXPECT_LE(out.size(), 255u) << int(c.kind);
        }
        EXPECT_FALSE(BuildFrame(c.kind, {}, Bytes(c.longest + 1, 0x5A), out)) << int(c.kind);
        // The buffer still held the accepted frame, so finding it empty shows that a refusal
        // clears it.
        EXPECT_TRUE(out.empty()) << int(c.kind);
    }
}

TEST(FrameBuilder, LengthFieldsCountTheWholePayload) {
    const Bytes payload(200, 0x11);
    const Bytes slink = build(FrameKind::SLink, payload, 3);
    EXPECT_EQ(slink.size(), 213u);
    EXPECT_EQ(slink[3] | slink[4] << 8, 212); // every byte after the leading FF
    const Bytes vg = build(FrameKind::Vg, Bytes(255, 0x11), 0, 129);
    // Vg counts the payload plus 3, high byte first, so 258 is stored as 01 02.
    EXPECT_EQ(vg[2] << 8 | vg[3], 258);
    EXPECT_EQ(vg[4], 0x03);
    const Bytes text = build(FrameKind::HexText, Bytes(255, 0xAB));
    EXPECT_EQ(text.size(), 1u + 3 + 3 + 510 + 2 + 1);
    EXPECT_EQ(std::string(text.begin() + 4, text.begin() + 7), "0FF");
}

} // namespace
} // namespace isp
