#include "link/FrameKind.h"

#include "devices/DeviceTable.h"

namespace isp {

FrameKind frameKindOfMapped(std::uint16_t mappedType) { return deviceTraits(mappedType).frame; }

HidLayout hidLayoutOf(std::uint16_t deviceType) { return deviceTraits(deviceType).hid; }

} // namespace isp
