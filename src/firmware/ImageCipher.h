#pragma once
#include <cstdint>
#include <span>

namespace isp {

/// The two start values every container entry is enciphered with (settings keys
/// firmware.imageKeySeed and firmware.checkSeed).
struct CipherSeeds {
    std::uint32_t imageKey = 0;
    std::uint32_t check = 0;
};

/// Deciphers stored entry bytes in place and returns the check register after the last one;
/// the entry is good when that equals its stored check value.
std::uint32_t decipherInPlace(std::span<std::uint8_t> bytes, CipherSeeds seeds);

/// Enciphers plain image bytes in place and returns the check value to store after them.
std::uint32_t encipherInPlace(std::span<std::uint8_t> bytes, CipherSeeds seeds);

} // namespace isp
