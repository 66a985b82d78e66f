#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace isp {

class Tool;

/// One attempt of `MultiSpeedEntry`: the line speed and parity ('N' or 'E') the firmware may
/// listen at, and the two bytes of the speed setting sent after the phrase, in this order.
struct SpeedAttempt {
    std::uint16_t divisor;
    char parity;
    std::array<std::uint8_t, 2> code;
};

/// The entry of the families tried at several speeds: per attempt the preamble, `phrase` and
/// the attempt's code (its last byte after 200 ms), then up to 1800 ms for '?' with parity
/// none. Under restart entry nothing is sent: the port opens at `restartDivisor` and '?' is
/// awaited for 5000 ms under fullAuto, else without limit. `run.timedOut` is set when no
/// attempt got '?'.
void MultiSpeedEntry(Tool& tool, std::span<const std::uint8_t> phrase, std::uint16_t restartDivisor,
                     std::span<const SpeedAttempt> attempts);

} // namespace isp
