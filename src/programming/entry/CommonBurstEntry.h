#pragma once
#include <cstdint>

#include "programming/entry/EnterBootLoader.h"

namespace isp {

class Tool;

/// Whether the entry type (after `MappedType`) belongs to the common burst family: the
/// families woken by bursts of FF and a phrase, whose boot loaders then announce themselves
/// or set a challenge.
bool IsCommonBurstType(std::uint16_t entryType);

/// The entry of that family: the wake-up bursts of the type (outside restart entry), then
/// the announcement exchange, the plain start or the challenge answer. For type 199
/// programmed directly the attempt number is `run.entry.entryAttempt`.
EntryOutcome CommonBurstEntry(Tool& tool);

} // namespace isp
