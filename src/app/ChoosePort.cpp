#include "app/ChoosePort.h"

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

/// The caption of a port button without its accelerator mark.
std::string shownCaption(std::string caption) {
    if (const auto amp = caption.find('&'); amp != std::string::npos) caption.erase(amp, 1);
    return caption;
}

} // namespace

bool ChoosePort(Tool& tool) {
    if (!tool.serial.SelectedPort.empty()) {
        tool.run.serialChosen = 1;
        return true;
    }
    return ShowPortDialog(tool);
}

bool ShowPortDialog(Tool& tool) {
    RunState& run = tool.run;
    TAMRS& serial = tool.serial;
    offerOptions(tool);
    serial.AMinit(0, 0, 0, true);
    serial.CheckAvail(tool.options.CBdonotscan.on());

    ChoiceRequest request{"Choose port", "Serial port the device is connected to:", {}};
    const auto& buttons = serial.buttons();
    for (std::size_t i = 1; i < buttons.size(); ++i)
        if (buttons[i].enabled) request.items.push_back({shownCaption(buttons[i].caption), static_cast<int>(i)});

    if (!request.items.empty()) {
        for (;;) {
            const ChoiceAnswer answer = tool.op.choose(request);
            if (!answer.accepted) break;
            if (answer.selected) {
                serial.checkButton(static_cast<std::size_t>(request.items[*answer.selected].tag));
                break;
            }
        }
    } else {
        tool.op.message(MessageKind::Warning, "No serial port can be opened. Connect the device's cable "
                                              "(or map a COM name to its device in [ports] of the settings) "
                                              "and program again.");
    }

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

} // namespace isp
