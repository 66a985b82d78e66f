#pragma once
#include <cstdint>

namespace isp::sim {

/// The boot loader's half of the link scrambler: it undoes each received byte with the state
/// it shares with the tool, then advances that state by the plain byte, as the tool did.
struct DeviceScrambler {
    bool on = false;
    std::uint32_t state = 0;
    std::uint32_t step = 0;

    std::uint8_t unscramble(std::uint8_t received) {
        if (!on) return received;
        const auto s0 = static_cast<std::uint8_t>(state);
        const auto s1 = static_cast<std::uint8_t>(state >> 8);
        const auto s2 = static_cast<std::uint8_t>(state >> 16);
        const auto s3 = static_cast<std::uint8_t>(state >> 24);
        const auto plain = static_cast<std::uint8_t>(static_cast<std::uint8_t>(static_cast<std::uint8_t>(received - s3) ^ s2) - s1) ^ s0;
        std::uint32_t next = ~state + step;
        next = (next << 3) | (next >> 29);
        state = next + static_cast<std::uint8_t>(plain);
        return static_cast<std::uint8_t>(plain);
    }
};

} // namespace isp::sim
