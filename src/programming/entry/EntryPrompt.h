#pragma once
#include <string_view>
#include <vector>

namespace isp {

class Tool;

/// The lines the driver adds to the console before the entry, in order (none for the bus
/// families whose own scan speaks): what the operator has to do for the device of
/// `run.deviceType`, by `run.entry.restartEntry` and `run.pass.promptPowerCycle`.
std::vector<std::string_view> EntryPrompt(const Tool& tool);

} // namespace isp
