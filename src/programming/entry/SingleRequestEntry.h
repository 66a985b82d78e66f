#pragma once
#include <cstdint>

#include "programming/entry/EnterBootLoader.h"

namespace isp {

class Tool;

/// Whether the entry type (after `MappedType`) is one of the families entered by a single
/// request at a fixed speed, or by the operator alone.
bool IsSingleRequestType(std::uint16_t entryType);

/// The entry of those families: the request at its speed (or, under restart entry, nothing
/// unless the family always sends it), then the wait at the family's wait speed.
EntryOutcome SingleRequestEntry(Tool& tool);

} // namespace isp
