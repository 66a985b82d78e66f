/*
 * Moves the operator's controls between busy and idle and clears the stop and time-out flags on
 * both changes. AllEnable also decides, from the result class and the stop flag, whether the port
 * selection is kept.
 */
#include "app/Controls.h"

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "link/FrameKind.h"

namespace isp {

void AllDisable(Tool& tool, bool lock) {
    tool.op.controlsChanged(ControlsState{.busy = true, .stopEnabled = !lock});
    tool.host.processEvents();
    tool.run.timedOut = false;
    tool.run.stopRequested = false;
}

void AllEnable(Tool& tool, bool bringToFront) {
    RunState& run = tool.run;
    tool.options.CBman.visible = run.multiFirmware;
    tool.options.CBdonotscan.visible = !IsUsbDevice(tool) || deviceTraits(run.deviceType).usbOrSerial;
    tool.op.controlsChanged(ControlsState{.busy = false, .stopEnabled = false, .bringToFront = bringToFront});
    tool.host.processEvents();
    // The low byte alone decides: exit code 0x4105 gives 5, so the selection stays unless a stop
    // was requested.
    const auto result = run.exitCode & 0xFFu;
    const bool reached = result == 4 || result == 5 || result == 6;
    if (!reached || run.stopRequested) {
        if (tool.serial.PortCount() > 0) tool.serial.checkButton(0);
        tool.serial.SelectedPort.clear();
    }
    run.timedOut = false;
    run.stopRequested = false;
}

} // namespace isp
