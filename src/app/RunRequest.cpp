#include "app/RunRequest.h"

#include "app/Controls.h"
#include "app/RandomTag.h"
#include "app/RunListener.h"
#include "app/Tool.h"
#include "link/FrameKind.h"
#include "programming/Programowanie.h"

namespace isp {
namespace {

/// Whether the container holds a set of alternatives the driver chooses from itself, so that
/// trying the next firmware makes no sense.
bool alternativesPresent(const Tool& tool) {
    const FirmwarePresence& presence = tool.firmware.presence;
    for (auto group = static_cast<int>(PresenceGroup::A); group <= static_cast<int>(PresenceGroup::I); ++group) {
        // The single firmwares are no alternatives: they are tried in turn.
        if (static_cast<PresenceGroup>(group) == PresenceGroup::I) continue;
        for (const std::uint16_t type : groupMembers(static_cast<PresenceGroup>(group))) {
            if (!presence.isSet(type)) continue;
            if (type == 199 && !tool.options.CBrs485.on()) continue; // 199 counts only on the panel's bus
            return true;
        }
    }
    return false;
}

bool repetitionEnds(const Tool& tool) {
    const RunState& run = tool.run;
    return run.stopRequested || run.ispEntered || (run.exitCode & 0xFFu) != 3 || run.firmwareIndex == 0 ||
           run.chosenFirmware != 0 || run.deviceType == 0 || alternativesPresent(tool);
}

} // namespace

void IprogramClick(Tool& tool) {
    RunState& run = tool.run;
    run.serialChosen = 0;
    run.optionLetter = 0;
    run.promptMemory.fill(0);
    run.bytesWritten = 0;
    tool.host.reseedRandom();
    run.randomTag = NewRandomTag(tool.host);
    tool.console.AMclear();
    for (RunListener* listener : tool.runListeners) listener->runStarted();

    run.firmwareIndex = 0;
    do {
        ++run.firmwareIndex;
        Programowanie(tool);
        tool.hidLink.forget(tool);
    } while (!repetitionEnds(tool));
    if (!run.stopRequested && run.firmwareIndex == 0) run.exitCode = static_cast<std::uint32_t>(ResultClass::NoBootLoader);
    // A stop may have come from the device leaving the bus: the list must show what is there now.
    if (run.stopRequested && IsUsbDevice(tool)) tool.hidLink.HIDChange(tool);

    tool.serial.RSdone();
    const auto result = run.exitCode & 0xFFu;
    if (result != 5 && result != 6) {
        const std::string& last = tool.console.LastStatus();
        if (!last.empty() && last != "?") tool.console.AMadd("");
        tool.console.AMstatus("?", 4, AttrNormal);
    }
    for (RunListener* listener : tool.runListeners) listener->runEnded();

    AllEnable(tool, true);
    if (run.exitAfterRun || (run.ispEntered && run.fullAuto)) tool.terminateRequested = true;
    run.autoMode = false;
}

} // namespace isp
