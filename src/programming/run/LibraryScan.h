#pragma once

namespace isp {

class Tool;

/// The start-up scan: loads every entry of the container once, so that the image store, the
/// presence flags, the firmware list and the choice lines are built; then judges the sets of
/// firmwares and warns when one is incomplete. Leaves run.choice.firmwareIndex at 0.
void ReadFiles(Tool& tool);

} // namespace isp
