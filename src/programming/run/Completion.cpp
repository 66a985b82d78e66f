#include "programming/run/Completion.h"

#include <array>

#include "devices/DeviceTable.h"
#include "link/FrameKind.h"
#include "link/session/MappedType.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendCommand.h"
#include "link/session/WaitMs.h"
#include "programming/run/CommandWithAck.h"
#include "programming/run/Tool.h"
#include "programming/service/RestoreDefaults.h"
#include "programming/service/SerialNumberStep.h"

namespace isp {
namespace {

constexpr std::array<std::uint8_t, 1> kRestart = {0xF4};
constexpr std::uint32_t kTwoProcessorLayout = 1'326'656;
// Type 43 alone does not acknowledge its restart.
constexpr std::uint16_t kType43 = 43;
constexpr std::uint32_t kAfterRestartDrainMs = 250;
constexpr std::uint32_t kSelfFinishCountdownMs = 2700;
constexpr std::uint32_t kShortDrainCountdownMs = 400;
constexpr std::uint32_t kWaitEndsBelowMs = 200;
constexpr std::string_view kSuccess = "firmware successfully updated";

void showSuccess(Tool& tool) {
    tool.console.AMadd("");
    tool.console.AMstatus(kSuccess, 0, AttrBoldGreen);
}

/// Pumps for the countdown, dropping whatever arrives; false when a stop ended it.
bool drainFor(Tool& tool, std::uint32_t countdownMs) {
    RunState& run = tool.run;
    run.timeoutMs = countdownMs;
    do {
        Pump(tool, Wake::countdownBelow(kWaitEndsBelowMs));
        std::uint8_t dropped = 0;
        ReceiveByte(tool, dropped);
    } while (!run.timedOut && run.timeoutMs >= kWaitEndsBelowMs);
    return !run.timedOut;
}

/// Sends the restart to every processor and part, the first processor last.
bool restart(Tool& tool) {
    RunState& run = tool.run;
    const FirmwareImage& image = tool.firmware.image;
    const std::uint16_t type = run.deviceType;
    tool.console.AMadd("Restarting");
    if (image.kind == EntryKind::Sized && image.layout == kTwoProcessorLayout) {
        CommandWithAck(tool, kRestart, false, 1);
        if (run.timedOut) return false;
    }
    if (image.kind == EntryKind::PartTable) {
        // The part index is the forwarding level of every command of a part-table image.
        for (std::uint8_t p = 1; p < tool.marks.partCount; ++p) {
            run.partIndex = p;
            CommandWithAck(tool, kRestart, false, p);
            if (run.timedOut) return false;
        }
        run.partIndex = 0;
    }
    if (type == kType43) {
        SendCommand(tool, kRestart, 0);
        WaitMs(tool, kAfterRestartDrainMs, true);
    } else {
        CommandWithAck(tool, kRestart, false, 0);
    }
    if (run.timedOut) return false;
    if (deviceTraits(type).reachedThroughModule && run.hidPacketMode && !run.entry.moduleUpdatePending) {
        run.hidPacketMode = false;
        CommandWithAck(tool, kRestart, false, 0);
        if (run.timedOut) return false;
    }
    // The device leaves the bus as it restarts; it is selected again when it comes back.
    if (IsUsbDevice(tool) && !deviceTraits(type).keepHid) {
        tool.hidLink.forget(tool);
        tool.hidLink.blankStatus();
    }
    tool.console.AMstatus("ok", 4, AttrNormal);
    return true;
}

std::uint32_t exitCodeOf(const RunState& run, ResultClass result) {
    return static_cast<std::uint32_t>(result) + 256u * static_cast<std::uint32_t>(run.request.optionLetter);
}

} // namespace

CompletionOutcome CompletePart(Tool& tool) {
    RunState& run = tool.run;
    RunMarks& marks = tool.marks;
    const DeviceTraits& traits = deviceTraits(run.deviceType);

    ++run.partIndex;
    if (tool.firmware.image.kind == EntryKind::PartTable && run.partIndex < tool.marks.partCount) {
        if (run.entry.partAnswer != 'N') {
            // Each part gets its own three attempts of the memory cycle.
            run.entry.cycleAttempts = 0;
            return CompletionOutcome::NextPart;
        }
        run.partIndex = tool.marks.partCount; // the operator declined them: nothing more to write
    }

    if (!(traits.keepInLoader && run.pass.secondPass) && !restart(tool)) return CompletionOutcome::Stopped;

    if (run.entry.moduleUpdatePending) {
        if (!traits.waitForPort) {
            tool.serial.RSdone();
            if (!drainFor(tool, kSelfFinishCountdownMs)) return CompletionOutcome::Stopped;
        }
        run.pass.secondPass = true;
        return CompletionOutcome::SecondPass;
    }

    if (traits.restartMark) {
        run.hidPacketMode = false;
        run.hidRestartMark = true;
        SendCommand(tool, {}, 0);
    }
    if (traits.settle && !drainFor(tool, kShortDrainCountdownMs)) return CompletionOutcome::Stopped;

    if (run.entry.programmingStarted) {
        if (run.entry.moduleUpdateAdvised) {
            run.pass.forceRestartEntry = true;
            return CompletionOutcome::ForcedRestartEntry;
        }
        // The serial number comes first; the bus types, 199 also when programmed directly, have
        // theirs in the bus summary.
        if (traits.serialNumber) marks.successAtEnd = true;
        else if (!traits.onPanelBus) showSuccess(tool);
        RestoreDefaults(tool);
        if (run.stopRequested) return CompletionOutcome::Stopped;
    }
    FinishRun(tool);
    return CompletionOutcome::Finished;
}

void FinishRun(Tool& tool) {
    RunState& run = tool.run;
    const RunMarks& marks = tool.marks;
    // A device whose serial number cannot be read ends the run before its success is told:
    // the exit code keeps what the version policy left (4 after an update, 5 for the same).
    if (deviceTraits(run.deviceType).serialNumber && !SerialNumberStep(tool)) return;
    if (marks.successAtEnd) showSuccess(tool);

    const auto result = static_cast<ResultClass>(run.exitCode & 0xFF);
    if (result != ResultClass::AlreadyCurrent && run.pass.somethingWritten) {
        run.exitCode = exitCodeOf(run, ResultClass::Written);
    } else if (result == ResultClass::AlreadyCurrent && deviceTraits(run.deviceType).selfFinishing && marks.verified) {
        // The device finished an update of an earlier pass of this run by itself.
        showSuccess(tool);
        run.exitCode = exitCodeOf(run, ResultClass::Written);
    }

    run.timeoutMs = 0;
    if (run.autoMode) run.request.exitAfterRun = true;
    // The bus runs store each device's result and end with BusSummary(tool) here once the
    // bus expanders are handled.
}

} // namespace isp
