#pragma once
#include <cstdint>

namespace isp {

/// What a pair of types (the device's, the image's) allows.
enum class TypePairRule : std::uint8_t {
    Same,            ///< the same type
    SameKeepSerial,  ///< 110 over 110: the device's own serial goes into the image
    Allowed,         ///< another type that this image may replace
    AllowedAnnounce, ///< allowed, with a console line saying which image replaces which firmware
    CrossType,       ///< a change between two related types: needs permission
    CrossTypeNewSerial, ///< 44 to 110: needs permission, and the image gets a new serial
    Conflict,        ///< the image is not for this device
};

/// The rule for programming an image of `imageType` into a device of `hardwareType` (both known).
TypePairRule RuleForTypes(std::uint16_t hardwareType, std::uint16_t imageType);

/// Types whose boot loader must name its type: a module that names none is a conflict.
bool NeedsIspType(std::uint16_t deviceType);

} // namespace isp
