#include "app/Controls.h"

#include "app/Tool.h"
#include "link/FrameKind.h"
#include "programming/TypeSet.h"

namespace isp {
namespace {

// USB devices whose runs may still go over a serial port.
constexpr TypeSet kSerialToo{{159}, {190}, {217}, {225}, {226}};

} // namespace

void AllDisable(Tool& tool, bool lock) {
    tool.op.controlsChanged(ControlsState{.busy = true, .stopEnabled = !lock});
    tool.host.processEvents();
    tool.run.timedOut = false;
    tool.run.stopRequested = false;
}

void AllEnable(Tool& tool, bool bringToFront) {
    RunState& run = tool.run;
    tool.options.CBman.visible = run.multiFirmware;
    tool.options.CBdonotscan.visible = !IsUsbDevice(tool) || kSerialToo.contains(run.deviceType);
    tool.op.controlsChanged(ControlsState{.busy = false, .stopEnabled = false, .bringToFront = bringToFront});
    tool.host.processEvents();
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
