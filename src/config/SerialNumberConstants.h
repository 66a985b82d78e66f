#pragma once
#include <cstdint>

namespace isp {

/// The mixing of the serial-number authorisation value, from the [serialNumber] section of
/// the settings: a device that takes a new serial number checks it against the key it reported
/// mixed with these. The device firmware and the permission server define them.
struct SerialNumberConstants {
    std::uint32_t authSeed = 0;       ///< serialNumber.authSeed: XORed into the key first
    std::uint32_t authMultiplier = 0; ///< serialNumber.authMultiplier: odd, so no key is lost
    std::uint32_t authAddend = 0;     ///< serialNumber.authAddend
    std::uint8_t authRounds = 0;      ///< serialNumber.authRounds: 1 to 32
};

} // namespace isp
