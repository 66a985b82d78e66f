#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "config/ServiceMode.h"
#include "firmware/VersionLabel.h"

namespace isp {

class Tool;

/// Makes one firmware current: entry `tool.run.choice.firmwareIndex` of the executable's container,
/// a stored image (by requested type, or the default type once the library is scanned), or the
/// named compiled-in resource of stored length `resourceLength`. Identifies it, asks for the
/// device when the image names none, sets the version label, and during the start-up scan
/// keeps the image, its presence flag and its list entry. The outcome is left in the tool:
/// the working image, run.deviceType, run.choice.firmwareIndex (0 after a failure or a missing
/// entry), run.choice.firmwarePath and the label.
void OpenFile(Tool& tool, std::string_view resourceName, std::int32_t resourceLength, std::uint16_t requestedType);

/// The device choice: every known type in a sorted list. Returns the chosen type, or 0 when
/// the operator cancels.
std::uint16_t chooseDevice(Tool& tool);

} // namespace isp
