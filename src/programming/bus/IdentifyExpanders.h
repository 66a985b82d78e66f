#pragma once
#include <cstdint>

namespace isp {

class Tool;

/// Finds the expanders on the bus of `run.deviceType`'s family (the mask scan, for the
/// families switched into ISP mode twice around the switch; the range scan for the others),
/// reads each one's type, version record and tag, lists them and lets the operator choose.
/// Fills `tool.expanders`. Ends with `run.timedOut` set after a stop, a cancelled choice or
/// when nobody answered ("No one was found.", which also sets `run.stopRequested`).
void IdentifyExpanders(Tool& tool);

/// The families updated by the group update (the others one by one through the driver).
bool IsGroupUpdatedType(std::uint16_t type);

} // namespace isp
