#pragma once
#include <cstdint>

namespace isp {

class Tool;
struct ExpanderTable;

/// Whether the tool knows `type` as a bus expander (one it can name and update).
bool IsKnownExpanderType(std::uint16_t type);

/// The expander list, one item per address where something answered, in address order:
/// "0x", the address in four hexadecimal digits, " (", then the product name padded to the
/// longest one listed and "): " with " v" and the version (or " ???"), or the address
/// conflict, or the unknown type with its code. An item may be chosen when firmware for its
/// type is carried, and is ticked when it may and its version differs from that firmware's.
void BuildExpanderList(Tool& tool);

/// Whether every expander found runs firmware the tool carries: something was found, every
/// item may be chosen, and none is ticked.
bool EveryExpanderCurrent(const ExpanderTable& table);

/// The choice: the list as a check list until Ok with at least one enabled item ticked (or
/// Ok when none may be chosen at all). Cancel sets `run.timedOut`; false then. An automatic
/// run asks nothing when every expander is current: there is nothing to choose, and nothing
/// is chosen.
bool ChooseExpanders(Tool& tool);

} // namespace isp
