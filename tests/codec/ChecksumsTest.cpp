/*
 * Compares the checksum functions with fixed results for short texts, in one call or continued
 * over two.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "platform/Checksums.h"

namespace isp {
namespace ISP_TEST_FILE {

std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Checksums, PublishedCheckValues) {
    EXPECT_EQ(crc32Mpeg2(bytes("123456789")), 0x0376E6E7u);
    EXPECT_EQ(crc16SpiFujitsu(bytes("123456789")), 0xE5CC);
    EXPECT_EQ(addRotate16(bytes("abc"), 0x1357), 0xA00E);
    EXPECT_EQ(vgCheck(bytes("abc")), 0xFAA9);
    EXPECT_EQ(addRotate8(bytes("abc"), 7), 0x8F);
    // 97 + 98 + 99 is 294, and the low byte kept is 38.
    EXPECT_EQ(byteSum(bytes("abc")), static_cast<std::uint8_t>('a' + 'b' + 'c'));
}

TEST(Checksums, CrcContinuesAcrossPieces) {
    // The inner result is the outer call's start value, which works only without a final change to
    // the result.
    EXPECT_EQ(crc32Mpeg2(bytes("6789"), crc32Mpeg2(bytes("12345"))), 0x0376E6E7u);
    EXPECT_EQ(crc16SpiFujitsu(bytes("6789"), crc16SpiFujitsu(bytes("12345"))), 0xE5CC);
}

} // namespace
} // namespace isp
