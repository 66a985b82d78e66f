#pragma once
#include <string>

#include "platform/HidApi.h"

namespace isp {

/// The name a USB device is listed and found again under: which fields it has ("V/I/N/S/M"),
/// then vendor and product identifiers and the strings it reports, e.g.
/// "V/I/N/S = 1D3A 0083 Keypad 00417". At most 255 characters.
std::string DeviceName(const HidDeviceInfo& device);

} // namespace isp
