#pragma once
#include <cstdint>
#include <string_view>

#include "programming/entry/EnterBootLoader.h"

namespace isp {

class Tool;

/// Whether the entry type (after `MappedType`) is a card on a panel's module bus (14, 15, 16,
/// 20, 59, 60, 227) or a tester (17, 31, 32).
bool IsCardOrTesterType(std::uint16_t entryType);

/// "BusCardEntry" for the cards, "TesterEntry" for the testers; empty for other types.
std::string_view CardOrTesterEntryName(std::uint16_t entryType);

/// The entry of those families: `BusCardEntry` or `TesterEntry` with the type's commands,
/// phrase and speeds.
EntryOutcome CardOrTesterEntry(Tool& tool);

} // namespace isp
