#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace isp {

/// The speed a boot loader is switched to right after entry: the console line, the command
/// (":" and the boot loader's speed setting, low byte first) and the divisor the port is
/// reopened at.
struct SpeedRaise {
    std::string_view line;
    std::array<std::uint8_t, 3> command;
    std::uint16_t divisor;
};

/// The raise of a type after the 199 mapping; nothing for the families that keep their speed.
std::optional<SpeedRaise> SpeedRaiseFor(std::uint16_t mappedType);

/// The faster speed a boot loader is asked for once the version policy has decided: the speed
/// word sent after ":" (low byte first) and the divisor of the new speed.
struct SpeedIncrease {
    std::uint16_t word;
    std::uint16_t divisor;
};

/// The increase of a type; nothing for the families that have none.
std::optional<SpeedIncrease> SpeedIncreaseFor(std::uint16_t deviceType);

} // namespace isp
