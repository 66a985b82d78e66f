#include "app/ChoosePort.h"

#include "app/PortDialog.h"
#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "firmware/FirmwareLoader.h"
#include "link/FrameKind.h"
#include "programming/EntryTypeSets.h"

namespace isp {
namespace {

/// Which boxes the dialog offers for the device in memory; a hidden box is unticked.
void offerOptions(Tool& tool) {
    RunOptions& o = tool.options;
    const std::uint16_t type = tool.run.deviceType;
    const DeviceTraits& traits = deviceTraits(type);
    const FirmwarePresence& presence = tool.firmware.presence;
    o.CBslow.visible = traits.slowMode;
    o.CBrst.visible = !traits.testerBus && !IsRestartOnly(tool, type);
    o.CBrs485.visible = presence.isSet(199) && !presence.anyExpanderExcept(199);
    // The box takes the Vg wrapping off: it is offered where there is one.
    o.CBdirectRS.visible = serviceModeEnabled(tool.settings) && traits.frame == FrameKind::Vg;
    o.CBnorvant2expanders.visible = traits.testerBus;
    for (OptionBox* box : {&o.CBslow, &o.CBrs485, &o.CBdirectRS, &o.CBnorvant2expanders})
        if (!box->visible) box->checked = false;
}

bool showPortDialog(Tool& tool) {
    RunState& run = tool.run;
    TAMRS& serial = tool.serial;
    offerOptions(tool);
    PortDialog dialog(serial, tool.options);
    if (!tool.op.choosePort(dialog)) serial.SelectedPort.clear();

    if (serial.SelectedPort.empty()) {
        tool.options.CBslow.checked = false;
        tool.options.CBrst.checked = false;
        tool.options.CBman.checked = false;
        if (serial.PortCount() > 0) serial.checkButton(0);
        run.stopRequested = true;
        return false;
    }
    run.serialChosen = 1;
    return true;
}

} // namespace

bool ChoosePort(Tool& tool) {
    RunState& run = tool.run;
    TAMRS& serial = tool.serial;
    if (!serial.SelectedPort.empty()) {
        // No dialog: the file-server box a command line ticked still goes with the panel types.
        tool.options.CBnorvant2expanders.visible = deviceTraits(run.deviceType).testerBus;
        run.serialChosen = 1;
        return true;
    }
    return showPortDialog(tool);
}

} // namespace isp
