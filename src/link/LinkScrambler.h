#pragma once
#include <cstdint>

#include "link/Wrapping.h"

namespace isp {

/// The byte-wise stream scrambler of the boot-loader link. Sender and boot loader advance the
/// same state once per scrambled byte, so every scrambled byte must reach the device.
struct LinkScrambler {
    bool on = false;
    std::uint32_t state = 0;
    std::uint32_t step = 0; ///< the step constant the boot loaders share with us

    /// The byte to send for plain byte `b`; advances the state while the scrambler is on.
    std::uint8_t scramble(std::uint8_t b) {
        if (!on) return b;
        std::uint8_t x = static_cast<std::uint8_t>(b ^ state);
        x = wrapAdd<std::uint8_t>(x, static_cast<std::uint8_t>(state >> 8));
        x = static_cast<std::uint8_t>(x ^ (state >> 16));
        x = wrapAdd<std::uint8_t>(x, static_cast<std::uint8_t>(state >> 24));
        state = wrapAdd<std::uint32_t>(rotateLeft<std::uint32_t>(wrapAdd<std::uint32_t>(~state, step), 3), b);
        return x;
    }
};

} // namespace isp
