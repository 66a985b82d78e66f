#pragma once
#include <cstdint>

#include "devices/DeviceTraits.h"

namespace isp {

/// The traits of a device type code: a row of the device table, or the defaults for a code
/// the table does not name. Mapped codes (`kDirect199`) have rows of their own, so a step
/// asks with the code it decides by: the device type, or the type after `MappedType`.
/// Constant time, no allocation.
const DeviceTraits& deviceTraits(std::uint16_t code);

/// The type whose entry `code` shares within its family: its `entryAs`, or the code itself.
inline std::uint16_t enteredAs(std::uint16_t code) {
    const std::uint16_t as = deviceTraits(code).entryAs;
    return as != 0 ? as : code;
}

} // namespace isp
