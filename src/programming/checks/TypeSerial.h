#pragma once
#include <array>
#include <cstdint>

namespace isp {

class Tool;

/// The eight bytes that tell apart devices of type 110; their image carries them at data
/// offsets 65,400 to 65,407.
using TypeSerial = std::array<std::uint8_t, 8>;

/// A new serial for a device that becomes type 110: the tick count, three bytes of the run's
/// random tag and three random bytes.
TypeSerial NewTypeSerial(Tool& tool);

/// The serial a type-110 device already has: the last eight bytes of the record it sent.
TypeSerial DeviceTypeSerial(const Tool& tool);

/// Puts `serial` into the image and shows it on the console ("SN", the bytes joined by "-").
void WriteTypeSerial(Tool& tool, const TypeSerial& serial);

} // namespace isp
