#pragma once
#include <cstdint>
#include <string_view>

#include "programming/entry/EnterBootLoader.h"

namespace isp {

class Tool;

/// Whether the entry type (after `MappedType`) belongs to the families entered by a device
/// routine (`GsmEntry`, `MultiSpeedEntry`) or by the power-cycle announcement of type 51.
bool IsRoutineEntryType(std::uint16_t entryType);

/// The routine that enters devices of `entryType`: "GsmEntry", "MultiSpeedEntry" or "power-cycle
/// announcement"; empty for other types.
std::string_view RoutineEntryName(std::uint16_t entryType);

/// The entry of those families: the type's routine with the type's phrase, speeds and codes.
EntryOutcome RoutineEntry(Tool& tool);

} // namespace isp
