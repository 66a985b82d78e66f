/*
 * Computes checks over byte spans: two table-driven CRCs, add-and-rotate sums in three widths and
 * a plain byte sum. These take a running value and return the new one, so data can be processed in
 * pieces by handing each result to the next call. vgCheck instead starts at zero and returns a
 * complement, which cannot be continued that way.
 */
#include "platform/Checksums.h"

#include <array>

namespace isp {
namespace {

// Table-driven forms of the bitwise MSB-first CRCs: one lookup per byte instead of eight shifts.
constexpr std::array<std::uint32_t, 256> makeCrc32Table() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        // Entry 1 shows the scheme: seven shifts bring its bit to the top, and the eighth pushes
        // it out and leaves 0x04C11DB7.
        for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
        t[i] = r;
    }
    return t;
}

constexpr std::array<std::uint16_t, 256> makeCrc16Table() {
    std::array<std::uint16_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint16_t r = static_cast<std::uint16_t>(i << 8);
        for (int k = 0; k < 8; ++k)
            r = static_cast<std::uint16_t>((r & 0x8000u) ? (r << 1) ^ 0x1021u : (r << 1));
        t[i] = r;
    }
    return t;
}

constexpr auto kCrc32Table = makeCrc32Table();
constexpr auto kCrc16Table = makeCrc16Table();

} // namespace

std::uint32_t crc32Mpeg2(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    // The register's top byte combined with the input byte selects the entry. An empty span
    // returns the given value unchanged.
    for (std::uint8_t b : bytes) crc = (crc << 8) ^ kCrc32Table[((crc >> 24) ^ b) & 0xFFu];
    return crc;
}

std::uint16_t crc16SpiFujitsu(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
    for (std::uint8_t b : bytes)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ b) & 0xFFu]);
    return crc;
}

std::uint16_t addRotate16(std::span<const std::uint8_t> bytes, std::uint16_t s) {
    // The cast drops the carry before the rotation: FFFF plus 1 becomes 0, not 10000.
    for (std::uint8_t b : bytes) s = rotl16(static_cast<std::uint16_t>(s + b));
    return s;
}

std::uint32_t AddRotate32(std::span<const std::uint8_t> bytes, std::uint32_t s) {
    for (std::uint8_t b : bytes) s = rotl32(s + b);
    return s;
}

std::uint16_t vgCheck(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint16_t>(~addRotate16(bytes, 0));
}

std::uint8_t addRotate8(std::span<const std::uint8_t> bytes, std::uint8_t s) {
    for (std::uint8_t b : bytes) s = rotl8(static_cast<std::uint8_t>(s + b));
    return s;
}

std::uint8_t byteSum(std::span<const std::uint8_t> bytes, std::uint8_t s) {
    // The sum wraps modulo 256, so F0 plus 20 gives 10.
    for (std::uint8_t b : bytes) s = static_cast<std::uint8_t>(s + b);
    return s;
}

} // namespace isp
