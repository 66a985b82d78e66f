#pragma once
#include <vector>

#include "programming/EnterBootLoader.h"

namespace isp {

class Tool;

/// Modules of types 39 and 100, reached through a keypad over USB: the keypad is asked every
/// 3 s for the module's status, then the module's boot loader for its ISP version. "ok" and
/// on after an answer; after three polls without one, "not found" and `LeaveLoader`: the run
/// goes on with the restart that takes the keypad out of its boot loader.
EntryOutcome UsbPresencePollEntry(Tool& tool);

/// One status poll of such a module: the status request to the keypad, then "Y" to the
/// module, each followed by 125 ms of listening. Leaves packet mode on. The reply to "Y"
/// (empty on a stop).
std::vector<std::uint8_t> PollModuleStatus(Tool& tool);

} // namespace isp
