#pragma once
#include <cstdint>
#include <span>

namespace isp {

/// CRC-32/MPEG-2: polynomial 0x04C11DB7, MSB first, no reflection, no final XOR.
/// Check value over "123456789" from 0xFFFFFFFF: 0x0376E6E7. Pass a previous result to continue.
std::uint32_t crc32Mpeg2(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0xFFFFFFFFu);

/// CRC-16/SPI-FUJITSU (AUG-CCITT): polynomial 0x1021, MSB first, no reflection, no final XOR.
/// Check value over "123456789" from 0x1D0F: 0xE5CC.
std::uint16_t crc16SpiFujitsu(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0x1D0F);

inline std::uint8_t rotl8(std::uint8_t v) { return static_cast<std::uint8_t>((v << 1) | (v >> 7)); }
inline std::uint16_t rotl16(std::uint16_t v) { return static_cast<std::uint16_t>((v << 1) | (v >> 15)); }
inline std::uint32_t rotl32(std::uint32_t v) { return (v << 1) | (v >> 31); }

/// For each byte: s += b, then rotate left by one (16 bits). From 0x1357 over "abc": 0xA00E.
std::uint16_t addRotate16(std::span<const std::uint8_t> bytes, std::uint16_t s);

/// For each byte: s += b, then rotate left by one (32 bits). The check of the permission
/// server's messages. From 0x1357 over "abc": 0xA00E;
/// from 0x80000000 over "abc": 0x55A (the top bit comes round).
std::uint32_t AddRotate32(std::span<const std::uint8_t> bytes, std::uint32_t s);

/// AddRotate16 from 0 with all bits inverted. Over "abc": 0xFAA9.
std::uint16_t vgCheck(std::span<const std::uint8_t> bytes);

/// For each byte: s += b, then rotate left by one (8 bits). From 7 over "abc": 0x8F.
std::uint8_t addRotate8(std::span<const std::uint8_t> bytes, std::uint8_t s = 7);

/// 8-bit sum of the bytes.
std::uint8_t byteSum(std::span<const std::uint8_t> bytes, std::uint8_t s = 0);

} // namespace isp
