#pragma once

namespace isp {

class Tool;

/// Raises the line speed of the families that allow it, once the version policy has decided
/// (not in slow mode, not for type 79, ISP modules from "106" on). Nothing to do is success.
/// The device switches as soon as it hears the request, so its "+" may arrive at the new
/// speed: the third and fourth tries are sent at the new speed. False when no "+" came after
/// four tries (the run ends as failed) or on a stop (`run.timedOut` set).
bool IncreaseSpeed(Tool& tool);

} // namespace isp
