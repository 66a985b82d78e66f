#pragma once
#include <cstdint>

#include "devices/DeviceTraits.h"

namespace isp {

/// The frame family of an already mapped type, ignoring the options (Vg stays Vg).
FrameKind frameKindOfMapped(std::uint16_t mappedType);

/// The USB layout of a type; None for types that are never reached over USB.
HidLayout hidLayoutOf(std::uint16_t deviceType);

} // namespace isp
