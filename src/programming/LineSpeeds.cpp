/*
 * Turns the speed settings of the device table into what is needed to change the line speed, with
 * a divisor of 0 in the table meaning that the type has no such change.
 */
#include "programming/LineSpeeds.h"

#include "devices/DeviceTable.h"

namespace isp {
namespace {

constexpr std::uint8_t kSetSpeed = 0x3A;

/// The console line of each speed a boot loader is raised to, by the divisor of the port.
struct RaiseLine {
    std::uint16_t divisor;
    std::string_view line;
};
constexpr RaiseLine kRaiseLines[] = {
    {1, "Setting up RS 115200 bps"},
    {3, "Setting up RS 38400 bps"},
    {6, "Setting up RS 19200 bps"},
    {18, "Setting up RS 6400 bps"},
};

// The divisor divides 115200, so 18 gives 6400. A divisor not listed gives an empty line, and the
// raise itself is still returned.
std::string_view raiseLine(std::uint16_t divisor) {
    for (const RaiseLine& r : kRaiseLines)
        if (r.divisor == divisor) return r.line;
    return {};
}

} // namespace

std::optional<SpeedRaise> SpeedRaiseFor(std::uint16_t mappedType) {
    const SpeedSetting raise = deviceTraits(mappedType).speedRaise;
    if (raise.divisor == 0) return std::nullopt;
    // The word goes out low byte first: 0x1234 is sent as 3A 34 12.
    return SpeedRaise{raiseLine(raise.divisor),
                      {kSetSpeed, static_cast<std::uint8_t>(raise.word), static_cast<std::uint8_t>(raise.word >> 8)},
                      raise.divisor};
}

std::optional<SpeedIncrease> SpeedIncreaseFor(std::uint16_t deviceType) {
    const SpeedSetting increase = deviceTraits(deviceType).speedIncrease;
    if (increase.divisor == 0) return std::nullopt;
    return SpeedIncrease{increase.word, increase.divisor};
}

} // namespace isp
