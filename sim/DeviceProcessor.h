#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "sim/DeviceConfig.h"
#include "sim/MemoryMap.h"

namespace isp::sim {

/// One processor of a device: its memory map, its program memory and, where the memory
/// holds no record of its own (block and part-table images), the record its firmware carries.
struct DeviceProcessor {
    MemoryMap map;
    Bytes memory;
    Bytes record;           ///< empty: the record lies in the memory at the map's record offset
    bool written = false;   ///< written since the firmware last started
};

/// The processors of a configured device, filled from its start image (erased without one),
/// with the configured version written into their records.
std::vector<DeviceProcessor> buildProcessors(const DeviceConfig& config);

/// The option bytes the registers start with: the configured ones, else the 7 bytes the
/// firmware it is meant to run expects (the last 7 data bytes of the first known image, or of
/// the start image), else erased.
std::array<std::uint8_t, 7> startOptionBytes(const DeviceConfig& config);

/// The data length of the image a configured device holds or is made for (sized: the layout).
std::uint32_t imageDataLength(const DeviceConfig& config);

} // namespace isp::sim
