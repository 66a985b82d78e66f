/*
 * Checks hex formatting, strict hex parsing and arithmetic that wraps at the width of its type.
 * Formatting drops the high bits that do not fit the requested digits, while parsing reports
 * failure rather than cutting a value down.
 */
#include <gtest/gtest.h>

#include "link/Wrapping.h"
#include "platform/Hex.h"

namespace isp {
namespace ISP_TEST_FILE {

TEST(Hex, DigitsAreUpperCaseOfTheLowBits) {
    EXPECT_EQ(HexDigit(0x0A), 'A');
    EXPECT_EQ(HexDigit(0x1F), 'F');
    EXPECT_EQ(HexByte(0x3C), "3C");
    EXPECT_EQ(HexByte(0x0F), "0F");
    EXPECT_EQ(HexOf(0x12345, 4), "2345");
    EXPECT_EQ(HexOf(0xAB, 4), "00AB");
    EXPECT_EQ(HexOf(0xAB, 0), "");
}

TEST(Hex, DecimalDigitOrMark) {
    // Just the low four bits count: 0x37 gives 7 and 0xF0 gives 0, while 10 has no decimal digit.
    EXPECT_EQ(DecimalDigitOrMark(0x37), '7');
    EXPECT_EQ(DecimalDigitOrMark(9), '9');
    EXPECT_EQ(DecimalDigitOrMark(10), '?');
    EXPECT_EQ(DecimalDigitOrMark(0xF0), '0');
}

TEST(Hex, ParseHex16) {
    struct Case {
        const char* text;
        bool ok;
        std::uint16_t value;
    };
    // Empty text is a valid 0 and leading zeros may make the text longer than four digits.
    const Case cases[] = {
        {"", true, 0},        {"0", true, 0},       {"013", true, 0x13},   {"FFFF", true, 0xFFFF},
        {"0FFFF", true, 0xFFFF}, {"10000", false, 0}, {"1FFFF", false, 0}, {"ff", false, 0},
        {"1g", false, 0},     {" 1", false, 0},     {"A0B1", true, 0xA0B1},
    };
    for (const auto& c : cases) {
        const Hex16 r = ParseHex16(c.text);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r.value, c.value) << c.text;
        }
    }
}

TEST(Wrapping, SumsAndRotationsWrapAtTheirWidth) {
    EXPECT_EQ(wrapAdd<std::uint8_t>(0xF0, 0x20), 0x10);
    EXPECT_EQ(wrapSub<std::uint8_t>(0x10, 0x20), 0xF0);
    EXPECT_EQ(wrapAdd<std::uint16_t>(0xFFFF, 2), 1);
    EXPECT_EQ(wrapSub<std::uint32_t>(0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(rotateLeft<std::uint8_t>(0x81, 1), 0x03);
    // The top bits 111 come back as 7 and the lowest bit moves up to 8, together F.
    EXPECT_EQ(rotateLeft<std::uint32_t>(0xE0000001u, 3), 0x0000000Fu);
    EXPECT_EQ(rotateLeft<std::uint16_t>(0x8001, 0), 0x8001);
}

} // namespace
} // namespace isp
