#include "programming/Programowanie.h"

#include "app/ChoosePort.h"
#include "app/Controls.h"
#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "firmware/DeviceCatalogue.h"
#include "firmware/FirmwareLoader.h"
#include "link/Hex.h"
#include "link/FrameKind.h"
#include "link/StartScrambling.h"
#include "programming/AwaitSelfFinish.h"
#include "programming/BusExpanderEntry.h"
#include "programming/BusSummary.h"
#include "programming/Completion.h"
#include "programming/ConfirmBootLoader.h"
#include "programming/DecideUpdate.h"
#include "programming/EnterBootLoader.h"
#include "programming/EntryPrompt.h"
#include "programming/EntryTypeSets.h"
#include "programming/MemoryCycle.h"
#include "programming/PartTable.h"
#include "programming/ReconnectConverter.h"
#include "programming/RunBootLoaderChecks.h"
#include "programming/ServeExpanderFiles.h"
#include "programming/SelectUsbDevice.h"

namespace isp {
namespace {

/// The points a run goes on from; every step says which comes next.
enum class Next { FreshPass, ReEntry, Entry, Confirm, Checks, PartChecks, Decide, End };

constexpr std::string_view kUsbChoice = "&USB";
constexpr std::uint16_t kBusPositions = 1024;
/// The status line of a bus expander: in the console's dim attribute.
constexpr std::uint8_t kBusLineAttribute = 8;
/// Where a random-key type gets its fresh key before every pass: the end of block 127.
constexpr std::size_t kRandomKeyOffset = 16380;

/// Sets of the firmware choice: the panel set holds the alternatives; the version policy
/// picks from a complete companion set itself.
constexpr PresenceGroup kAlternatives = PresenceGroup::B;
constexpr PresenceGroup kCompanionSets[] = {PresenceGroup::C, PresenceGroup::D, PresenceGroup::E,
                                            PresenceGroup::F, PresenceGroup::G, PresenceGroup::H};

void endUnderFullAuto(Tool& tool) {
    if (tool.run.fullAuto) tool.terminateRequested = true;
}

void setResult(Tool& tool, ResultClass result) { tool.run.exitCode = static_cast<std::uint32_t>(result); }

/// A run that failed after the boot loader answered: the device was reached, so the result
/// says so even where the failing step left the entry's result standing.
void markFailed(Tool& tool) {
    if ((tool.run.exitCode & 0xFFu) == static_cast<std::uint32_t>(ResultClass::NoBootLoader))
        setResult(tool, ResultClass::UpdateFailed);
}

/// A family this build cannot reach: says so and ends the run with the result as it was.
Next notSupported(Tool& tool, std::string_view family) {
    tool.console.AMadd(std::string(family) + " need another build of this program");
    tool.console.AMstatus("not supported", 0, AttrBoldRed);
    endUnderFullAuto(tool);
    return Next::End;
}

void prepare(Tool& tool) {
    RunState& run = tool.run;
    RunMarks& marks = tool.marks;
    AllDisable(tool, run.autoMode && !deviceTraits(run.deviceType).testerBus);
    run.timeoutMs = 0;
    tool.link.markerFlag = true;
    tool.link.pendingLevel = 0;
    run.busIndex = 65535;
    run.partIndex = 0;
    run.partCount = 1;
    marks = RunMarks{};
}

void startFreshPass(Tool& tool) {
    RunState& run = tool.run;
    run.promptPowerCycle = true;
    run.ispEntered = false;
    run.forceRestartEntry = false;
    run.secondPass = false;
    tool.marks.flashKeysWritten = false;
    tool.marks.somethingWritten = false;
}

/// The link: the USB device, or a serial port. A device reached either way asks which,
/// unless a port is chosen already (the command line's, or the last run's).
bool chooseLink(Tool& tool) {
    RunState& run = tool.run;
    TAMRS& serial = tool.serial;
    serial.ExtraChoice.clear();
    if (deviceTraits(run.deviceType).usbOrSerial) {
        serial.ExtraChoice = std::string(kUsbChoice);
        if (!ChoosePort(tool)) return false;
        if (serial.SelectedPort == kUsbChoice) {
            serial.SelectedPort.clear();
            run.serialChosen = 0;
        } else {
            run.serialChosen = 2;
            return true;
        }
    }
    if (IsUsbDevice(tool)) return SelectUsbDevice(tool);
    return ChoosePort(tool);
}

bool firmwareChoiceNeeded(const Tool& tool) {
    const FirmwareLibrary& fw = tool.firmware;
    if (fw.list.size() <= 1) return false;
    std::size_t alternatives = 0;
    for (const std::uint16_t type : groupMembers(kAlternatives)) alternatives += fw.presence.isSet(type) ? 1 : 0;
    if (alternatives != 0 && alternatives != fw.list.size()) return false;
    for (const PresenceGroup set : kCompanionSets)
        if (fw.list.size() == groupMembers(set).size() && fw.presence.all(set)) return false;
    return true;
}

/// The firmware choice among several carried firmwares; false when the operator cancelled it.
bool chooseFirmware(Tool& tool) {
    RunState& run = tool.run;
    if (!firmwareChoiceNeeded(tool) || !(tool.options.CBman.on() || run.restartEntry) || run.forceRestartEntry ||
        run.chosenFirmware != 0)
        return true;
    ChoiceRequest request{"Choose firmware", "File contains several firmwares. Please choose firmware to use.", {}};
    for (std::size_t i = 0; i < tool.firmware.lines.size(); ++i)
        request.items.push_back({tool.firmware.lines[i], static_cast<int>(i + 1)});
    sortChoiceItems(request.items);
    for (;;) {
        const ChoiceAnswer answer = tool.op.choose(request);
        if (!answer.accepted) return false;
        if (answer.selected) {
            run.chosenFirmware = static_cast<std::uint16_t>(request.items[*answer.selected].tag);
            break;
        }
    }
    tool.op.setInfoButtonVisible(false);
    run.multiFirmware = false;
    return true;
}

/// The module address on a panel's bus; false when the operator cancelled the choice.
bool chooseCardAddress(Tool& tool) {
    RunState& run = tool.run;
    ChoiceRequest request{"Choose card address", "Address of the module on the control panel's bus:", {{"auto", 255}}};
    for (int a = 0; a <= 15; ++a) request.items.push_back({std::to_string(a), a});
    request.preselected = run.cardAddress > 15 ? 0 : run.cardAddress + 1u;
    request.shortList = true;
    for (;;) {
        const ChoiceAnswer answer = tool.op.choose(request);
        if (!answer.accepted) return false;
        if (answer.selected) {
            run.cardAddress = static_cast<std::uint16_t>(request.items[*answer.selected].tag);
            return true;
        }
    }
}

/// File-server mode: a control panel fetches its expanders' firmware; nothing is programmed.
/// A stop is how it ends, and that is its success.
Next serveFiles(Tool& tool) {
    tool.console.AMadd("File server for updating NORVANT 2 expanders");
    if (!tool.options.CBnorvant2expanders.visible) {
        // Only a command line can ask for it here: the dialog offers it for panels alone.
        tool.console.AMstatus("not for this device", 0, AttrBoldRed);
        tool.op.message(MessageKind::Error,
                        "The file server serves control panels of types 166 to 168, and the firmware loaded is for "
                        "type " + std::to_string(tool.run.deviceType) +
                            ". Start it with a panel's firmware, or program the device without the file server.");
        endUnderFullAuto(tool);
        return Next::End;
    }
    if (!tool.serial.RSinit(1, 'N')) {
        setResult(tool, ResultClass::PortFailed);
        endUnderFullAuto(tool);
        return Next::End;
    }
    ServeExpanderFiles(tool);
    setResult(tool, ResultClass::Written);
    tool.run.timeoutMs = 0;
    return Next::End;
}

/// The pass from the re-entry point up to the entry prompt: link, options, firmware, per-pass
/// set-up, the wait of a second pass, the port.
Next reEnterPass(Tool& tool) {
    RunState& run = tool.run;
    RunMarks& marks = tool.marks;
    run.hidPacketMode = marks.companionLoaded;
    run.hidRestartMark = false;
    run.moduleUpdatePending = false;
    run.scrambleOn = false;
    run.partIndex = 0;
    marks.moduleUpdateAdvised = false;
    marks.programmingStarted = false;
    marks.cycleAttempts = 0;
    marks.partAnswer = 0;

    if (!chooseLink(tool)) return Next::End;
    if (!tool.options.CBdirectRS.visible) tool.options.CBdirectRS.checked = false;

    run.restartEntry = tool.options.CBrst.on() || run.forceRestartEntry;
    if (!chooseFirmware(tool)) return Next::End;
    if (run.chosenFirmware != 0) run.firmwareIndex = run.chosenFirmware;
    if (marks.firstPass) {
        OpenFile(tool, "", 0, 0);
        if (run.firmwareIndex == 0) return Next::End;
    }
    if (run.firmwarePath.empty() || run.deviceType == 0) {
        setResult(tool, ResultClass::NoFirmware);
        endUnderFullAuto(tool);
        return Next::End;
    }
    const std::uint16_t type = run.deviceType;
    const DeviceTraits& traits = deviceTraits(type);
    const std::uint16_t entryType = MappedType(tool, type);
    // Expanders on a USB link are updated directly; the bus modules on a panel's bus are not reached.
    if (deviceTraits(entryType).onPanelBus && !IsBusExpanderType(entryType) && !IsUsbDevice(tool))
        return notSupported(tool, "Bus modules");

    run.exitAfterRun = false;
    run.scrambleState = ((tool.host.tickMs() & 0xFFFFu) << 16) + tool.host.random(65535);
    if (traits.randomKey) {
        auto& data = tool.firmware.image.data;
        const auto a = static_cast<std::uint8_t>(tool.host.random(256));
        const auto b = static_cast<std::uint8_t>(28 + tool.host.random(256 - 28));
        if (data.size() >= kRandomKeyOffset + 4) {
            data[kRandomKeyOffset] = a;
            data[kRandomKeyOffset + 1] = b;
            data[kRandomKeyOffset + 2] = static_cast<std::uint8_t>(255 - a);
            data[kRandomKeyOffset + 3] = static_cast<std::uint8_t>(255 - b);
        }
    }
    if ((run.fullAuto && traits.fullAutoRestart) || IsRestartOnly(tool, type)) run.restartEntry = true;
    if (tool.options.CBnorvant2expanders.checked) return serveFiles(tool);

    if (traits.cardAddress && !run.secondPass && !run.restartEntry && !chooseCardAddress(tool))
        return Next::End;
    run.busAddress = run.cardAddress;

    if (run.secondPass && !traits.watchesOwnReturn) {
        if (AwaitSelfFinish(tool) != SelfFinish::Done) return Next::End;
        if (traits.answeredAfterWait) return Next::Confirm;
        if (IsRestartOnly(tool, type) && !traits.entryAfterWait) {
            // The device finished the update written in the first pass by itself: that is
            // the run's success, not the refusal the result held while the update ran.
            marks.successAtEnd = marks.verified;
            FinishRun(tool);
            return Next::End;
        }
    }

    if (!IsUsbDevice(tool) && !tool.serial.RSinit(1, 'N')) {
        setResult(tool, ResultClass::PortFailed);
        endUnderFullAuto(tool);
        return Next::End;
    }

    for (const std::string_view line : EntryPrompt(tool)) tool.console.AMadd(line);
    marks.entryAttempt = 0;
    return Next::Entry;
}

/// The summary of a bus run; the run is over.
Next endBusRun(Tool& tool) {
    tool.run.busIndex = kBusPositions;
    BusSummary(tool);
    if (tool.run.autoMode) tool.run.exitAfterRun = true;
    return Next::End;
}

/// The end of one expander's pass in a bus run: its result kept, then the next position, or
/// the summary after the last. A stop ends the bus run without one.
Next nextBusPosition(Tool& tool) {
    RunState& run = tool.run;
    if (run.busIndex >= kBusPositions || run.stopRequested || tool.terminateRequested) return Next::End;
    run.busResults[run.busIndex] = static_cast<std::uint8_t>(run.exitCode);
    if (++run.busIndex >= kBusPositions) return endBusRun(tool);
    // The pass of one expander may have ended on a time-out; the next one starts afresh.
    run.timedOut = false;
    run.exitAfterRun = false;
    return Next::FreshPass;
}

/// "0x" and the address, the name of the expander there, across the whole console line.
void showBusExpander(Tool& tool) {
    const RunState& run = tool.run;
    const auto entry = DeviceCatalogue::find(tool.expanders.entries[run.busAddress % kBusPositions].type);
    std::string text = "0x" + HexOf(run.busAddress, 4) + ": " + std::string(entry ? entry->name : "");
    if (text.size() < static_cast<std::size_t>(tool.console.Columns())) text.resize(static_cast<std::size_t>(tool.console.Columns()), ' ');
    tool.console.AMadd("");
    tool.console.AMstatus(text, 0, kBusLineAttribute);
}

/// The completion of one part or pass: the next part, the restart, a further pass.
Next complete(Tool& tool) {
    switch (CompletePart(tool)) {
    case CompletionOutcome::NextPart: return Next::PartChecks;
    case CompletionOutcome::SecondPass:
    case CompletionOutcome::ForcedRestartEntry: return Next::ReEntry;
    case CompletionOutcome::Finished:
    case CompletionOutcome::Stopped: return Next::End;
    }
    return Next::End;
}

/// The entry attempts: one, or three for type 199 programmed directly.
Next enter(Tool& tool) {
    RunState& run = tool.run;
    for (;;) {
        setResult(tool, ResultClass::NoBootLoader);
        const EntryOutcome outcome = EnterBootLoader(tool);
        if (outcome == EntryOutcome::Entered) return Next::Confirm;
        if (outcome == EntryOutcome::LeaveLoader) return complete(tool);
        if (outcome == EntryOutcome::BusRunOver) return endBusRun(tool);
        if (outcome == EntryOutcome::TimedOut && !run.stopRequested &&
            MappedType(tool, run.deviceType) == kDirect199 && tool.marks.entryAttempt++ < 2) {
            run.timedOut = false;
            continue;
        }
        endUnderFullAuto(tool);
        return Next::End;
    }
}

/// The boot loader's confirmation, the converter's reconnection and the link handshake.
Next confirm(Tool& tool) {
    RunState& run = tool.run;
    if (!ConfirmBootLoader(tool)) {
        endUnderFullAuto(tool);
        return Next::End;
    }
    if (!ReconnectConverter(tool)) return Next::End;
    // For the plain families too: it switches off what the start of an announcing boot
    // loader switched on, as their boot loaders do after the confirmation.
    StartScrambling(tool);
    if (run.timedOut) return Next::End;
    run.ispEntered = true;
    run.partCount = PartCountOf(tool);
    if (run.busIndex < kBusPositions) showBusExpander(tool);
    return Next::Checks;
}

Next afterChecks(Tool& tool, ChecksOutcome outcome) {
    switch (outcome) {
    case ChecksOutcome::Continue: return Next::Decide;
    case ChecksOutcome::Stopped: return Next::End;
    case ChecksOutcome::Failed: markFailed(tool); return Next::End;
    }
    return Next::End;
}

/// The bytes a finished memory cycle put into the device, where the cycle did not count them.
std::uint64_t writtenLength(const Tool& tool) {
    const FirmwareImage& image = tool.firmware.image;
    if (image.kind == EntryKind::PartTable) return std::uint64_t{partBlocks(tool, tool.run.partIndex).count} * 128;
    return image.data.size();
}

/// The version policy, the memory cycle and the completion of one part.
Next decideAndWrite(Tool& tool) {
    RunState& run = tool.run;
    switch (DecideUpdate(tool)) {
    case UpdateDecision::Update: {
        const std::uint64_t before = run.bytesWritten;
        switch (RunMemoryCycle(tool)) {
        case CycleOutcome::Done:
            if (run.bytesWritten == before) run.bytesWritten += writtenLength(tool);
            break;
        case CycleOutcome::Stopped: return Next::End;
        case CycleOutcome::Failed: markFailed(tool); return Next::End;
        case CycleOutcome::ReEntry: return Next::ReEntry;
        case CycleOutcome::RestartEntry: return Next::Entry;
        }
        break;
    }
    case UpdateDecision::Same:
    case UpdateDecision::Refused: break;
    case UpdateDecision::Stop: return Next::End;
    case UpdateDecision::CompanionLoaded: return Next::FreshPass;
    case UpdateDecision::RestartPass: run.forceRestartEntry = true; return Next::ReEntry;
    }
    return complete(tool);
}

} // namespace

void Programowanie(Tool& tool) {
    prepare(tool);
    Next next = Next::FreshPass;
    while (next != Next::End) {
        switch (next) {
        case Next::FreshPass:
            startFreshPass(tool);
            next = reEnterPass(tool);
            break;
        case Next::ReEntry: next = reEnterPass(tool); break;
        case Next::Entry: next = enter(tool); break;
        case Next::Confirm: next = confirm(tool); break;
        case Next::Checks: next = afterChecks(tool, RunBootLoaderChecks(tool)); break;
        case Next::PartChecks: next = afterChecks(tool, RunIspModuleChecks(tool)); break;
        case Next::Decide: next = decideAndWrite(tool); break;
        case Next::End: break;
        }
        // In a bus run the end of a pass is the end of one expander's update.
        if (next == Next::End) next = nextBusPosition(tool);
    }
}

} // namespace isp
