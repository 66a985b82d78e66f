#pragma once
#include <cstdint>

#include "devices/DeviceTraits.h"

namespace isp {

class Tool;

/// 30199 for type 199 when, of the expanders 193..207, only 199 has firmware present and the
/// RS-485 option is off; otherwise the type itself. Every family decision goes through this.
std::uint16_t MappedType(const Tool& tool, std::uint16_t deviceType);

/// The frame family of a type after MappedType, with the direct-connection option applied.
FrameKind FrameKindOf(const Tool& tool, std::uint16_t deviceType);

/// The family whose replies the receive path decodes. Type 189 sends Addressed16 frames but
/// its replies come back unframed, and so do those of the Vg family.
FrameKind ReplyKindOf(const Tool& tool, std::uint16_t deviceType);

/// The frame family of an already mapped type, ignoring the options (Vg stays Vg).
FrameKind frameKindOfMapped(std::uint16_t mappedType);

/// The USB layout of a type; None for types that are never reached over USB.
HidLayout hidLayoutOf(std::uint16_t deviceType);

/// Whether the current device is reached over USB HID: a USB type and no serial port chosen.
bool IsUsbDevice(const Tool& tool);

} // namespace isp
