#pragma once
#include <cstdint>
#include <string>

#include "config/PermissionConstants.h"

namespace isp {

class Tool;

/// The answer a boot loader takes a new protected option region with, mixed from its answer
/// to the previous update (0 before the first).
std::uint32_t RegionAnswer(std::uint32_t previous, const RegionUpdateConstants& constants);

/// Sends DD, the 12 bytes of the `wanted` region and the answer (most significant byte
/// first), and keeps the four bytes the boot loader sends back (within 600 ms) as
/// `tool.regionReply`, the base of the next answer. Whether the region took is seen by
/// reading it again.
void WriteRegion(Tool& tool, const std::string& wanted);

} // namespace isp
