#pragma once
#include <cstdint>

namespace isp {

class Tool;

/// Families that enter their boot loader only by a restart of the device: for them restart
/// entry is always on and the "&Restart" box is hidden. Type 199 belongs to them unless it is
/// programmed directly (`MappedType` gives 30199).
bool IsRestartOnly(const Tool& tool, std::uint16_t deviceType);

} // namespace isp
