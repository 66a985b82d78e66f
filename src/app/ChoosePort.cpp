#include "app/ChoosePort.h"

#include "app/PortDialog.h"
#include "app/Tool.h"
#include "firmware/FirmwareLoader.h"
#include "link/FrameKind.h"
#include "programming/EntryTypeSets.h"
#include "programming/TypeSet.h"

namespace isp {
namespace {

constexpr TypeSet kSlowModeTypes{{1},  {2},  {7},  {11}, {12}, {25}, {27},  {29},  {30},  {33},  {34},  {36},
                                 {37}, {40}, {42}, {45}, {58}, {61}, {99},  {126}, {135}, {140}, {159}, {240}};
constexpr TypeSet kTesterBusTypes{{166, 168}};
constexpr TypeSet kDirectConnectionTypes{{94}, {95}, {129}};

/// Which boxes the dialog offers for the device in memory; a hidden box is unticked.
void offerOptions(Tool& tool) {
    RunOptions& o = tool.options;
    const std::uint16_t type = tool.run.deviceType;
    const FirmwarePresence& presence = tool.firmware.presence;
    o.CBslow.visible = kSlowModeTypes.contains(type);
    o.CBrst.visible = !kTesterBusTypes.contains(type) && !IsRestartOnly(tool, type);
    o.CBrs485.visible = presence.isSet(199) && !presence.anyExpanderExcept(199);
    o.CBdirectRS.visible = serviceModeEnabled(tool.settings) && kDirectConnectionTypes.contains(type);
    o.CBnorvant2expanders.visible = kTesterBusTypes.contains(type);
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
        tool.options.CBnorvant2expanders.visible = kTesterBusTypes.contains(run.deviceType);
        run.serialChosen = 1;
        return true;
    }
    return showPortDialog(tool);
}

} // namespace isp
