#pragma once

namespace isp {

class Tool;

/// Chooses the USB device a run talks to (`tool.hidLink`): the one listed, or, while none or
/// several are listed, waits for the operator to plug one in or pick one from the list. In the
/// second pass of the families that finish their update by themselves and come back as a new
/// device (138, 159, 189) it first sees the old device leave, then waits for the new one with
/// a time limit. True with the device open and its name remembered; false on a stop or when
/// the limit ran out.
bool SelectUsbDevice(Tool& tool);

} // namespace isp
