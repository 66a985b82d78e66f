#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace isp {

/// The check value a boot loader computes over one 128-byte block, from `seed` (the block's
/// address on the layouts that use it). Sent high byte first.
std::uint32_t computedBlockCheck(std::uint32_t seed, std::span<const std::uint8_t> block);

/// The pair check of the legacy boot loaders: the two packet-check registers started from
/// 9B and 45 over the block, then their complements, in the order the device sends them.
std::array<std::uint8_t, 4> pairBlockCheck(std::span<const std::uint8_t> block);

} // namespace isp
