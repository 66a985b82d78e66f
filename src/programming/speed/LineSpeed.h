#pragma once
#include <cstdint>

namespace isp {

/// The divisor of 115200 that `RSinit` takes for a line speed in bit/s; the device tables
/// are written in bit/s, as the devices' documents give them.
constexpr std::uint16_t bps(std::uint32_t baud) { return static_cast<std::uint16_t>(115200 / baud); }

} // namespace isp
