#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "firmware/FirmwareImage.h"

namespace isp {

/// The lines of the wireless directory a controller firmware carries: one per wireless
/// device, "name v9.99 2019-05-31", the "v" padded to `column` at least; unsorted. An entry
/// whose number byte is not its own shows "???" with whatever bytes stand at its place.
std::vector<std::string> WirelessDirectoryLines(const FirmwareImage& image, std::size_t column);

} // namespace isp
