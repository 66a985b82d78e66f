/*
 * Two stateless block checks, a 32-bit running mix and a pair of registers, each fed the block in
 * byte order.
 */
#include "programming/checks/BlockChecks.h"

#include "link/PacketCheck.h"
#include "platform/Checksums.h"

namespace isp {

std::uint32_t computedBlockCheck(std::uint32_t seed, std::span<const std::uint8_t> block) {
    std::uint32_t v = seed;
    for (std::uint32_t i = 0; i < block.size(); ++i) {
        v += block[i];
        v ^= (v & 0x7F80u) >> 3;
        // The index modulo 7 ties the value to position: a zero byte at index 8 still adds 1.
        v += i % 7;
        v = rotl32(v);
    }
    return v;
}

std::array<std::uint8_t, 4> pairBlockCheck(std::span<const std::uint8_t> block) {
    PacketCheck check{0x9B, 0x45};
    check.add(block);
    return {check.r1, check.r2, static_cast<std::uint8_t>(~check.r1), static_cast<std::uint8_t>(~check.r2)};
}

} // namespace isp
