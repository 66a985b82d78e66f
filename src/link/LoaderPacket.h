#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/FrameBytes.h"
#include "link/LinkScrambler.h"

namespace isp {

/// Longest packet: start, every stuffable byte of a 255-byte payload stuffed, end.
inline constexpr std::size_t kMaxLoaderPacket = 3 + 2 * (1 + 255 + 2) + 2;

/// Builds the boot-loader packet of `payload` (at most 255 bytes) into `out`:
/// 00 00 00, length, data, the two PacketCheck bytes, 00 69. Data and check bytes pass the
/// scrambler; every byte of length, data and check that is 00 as sent is followed by 55, so
/// 00 69 can only be the end. Returns false, leaving `out` empty, for a longer payload.
bool BuildLoaderPacket(std::span<const std::uint8_t> payload, LinkScrambler& scrambler, FrameBytes& out);

} // namespace isp
