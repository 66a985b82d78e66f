#pragma once
#include <cstdint>
#include <span>

#include "platform/Checksums.h"

namespace isp {

/// The two check registers of a boot-loader packet, run over the length byte and the plain
/// payload. From the seeds over "abc": r1 = 0x74, r2 = 0x83.
struct PacketCheck {
    std::uint8_t r1 = 49;
    std::uint8_t r2 = 247;

    void add(std::uint8_t b) {
        r1 = static_cast<std::uint8_t>(rotl8(r1) + b + 9);
        r2 = rotl8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(r2 + 91) ^ b));
    }
    void add(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) add(b);
    }
};

} // namespace isp
