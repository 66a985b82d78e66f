#pragma once
#include <cstdint>

#include "firmware/FirmwarePresence.h"

namespace isp {

/// Whether a device of the maker with product identifier `productId` belongs in the list, given
/// the firmware the tool carries and the current device type. When the container holds
/// firmware of the USB panels that name their own type (131, 154, 191), only those of them
/// with firmware are listed. Otherwise a keypad of 41 or 105 is listed when its firmware is
/// there; 39 and 100 are reached as 41 or 105; every other type as itself.
bool UsbProductAccepted(std::uint16_t productId, const FirmwarePresence& presence, std::uint16_t deviceType);

} // namespace isp
