#pragma once
#include <cstdint>

namespace isp {

class Tool;

/// Families that enter their boot loader only by a restart of the device: for them restart
/// entry is always on and the "&Restart" box is hidden. Type 199 belongs to them unless it is
/// programmed directly (`MappedType` gives 30199).
bool IsRestartOnly(const Tool& tool, std::uint16_t deviceType);

/// Families whose entry this build performs: the single-request families and the common burst
/// family. The others end the run with a message that this build cannot update them.
bool IsEntrySupported(const Tool& tool, std::uint16_t deviceType);

} // namespace isp
