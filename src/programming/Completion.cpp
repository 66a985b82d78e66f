#include "programming/Completion.h"

#include <array>

#include "app/Tool.h"
#include "link/CommandWithAck.h"
#include "link/FrameKind.h"
#include "link/Pump.h"
#include "link/ReceiveByte.h"
#include "link/SendCommand.h"
#include "link/WaitMs.h"
#include "programming/RestoreDefaults.h"
#include "programming/SelfFinishingTypes.h"
#include "programming/SerialNumberStep.h"

namespace isp {
namespace {

constexpr std::array<std::uint8_t, 1> kRestart = {0xF4};
constexpr std::uint32_t kTwoProcessorLayout = 1'326'656;
constexpr std::uint16_t kType43 = 43;
constexpr std::uint32_t kAfterRestartDrainMs = 250;
constexpr std::uint32_t kSelfFinishCountdownMs = 2700;
constexpr std::uint32_t kShortDrainCountdownMs = 400;
constexpr std::uint32_t kWaitEndsBelowMs = 200;
constexpr std::string_view kSuccess = "firmware successfully updated";

// Devices that stay in their boot loader in the second pass: they get no restart then.
constexpr TypeSet kKeepInLoaderTypes{{102}, {116}, {119, 125}, {136}, {150}, {239}};
// USB devices that stay selected over their restart.
constexpr TypeSet kKeepHidTypes{{39}, {41}, {100}, {105}, {131}, {144}, {154}, {165}, {191}};
// Devices whose port stays open: the second pass follows at once.
constexpr TypeSet kWaitForPortTypes{{28},  {38},  {39},  {41},  {100},      {105}, {131}, {144},
                                    {154}, {159}, {165}, {176}, {189, 191}, {217}, {225, 226}};
// Their success is reported in the bus summary.
constexpr TypeSet kBusTypes{{159}, {189}, {190}, {193, 207}, {217}, {225, 226}};
// Their success is reported after the serial-number step.
constexpr TypeSet kSerialNumberTypes{{28}, {38}, {118}, {134}, {151}, {176}};
constexpr TypeSet kPacketRestartTypes{{39}, {100}};
constexpr TypeSet kNetworkModuleTypes{{131}, {144}, {154}, {191}};
constexpr TypeSet kSettleTypes{{21, 23}, {52}};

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
        for (std::uint8_t p = 1; p < run.partCount; ++p) {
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
    if (kPacketRestartTypes.contains(type) && run.hidPacketMode && !run.moduleUpdatePending) {
        run.hidPacketMode = false;
        CommandWithAck(tool, kRestart, false, 0);
        if (run.timedOut) return false;
    }
    // The device leaves the bus as it restarts; it is selected again when it comes back.
    if (IsUsbDevice(tool) && !kKeepHidTypes.contains(type)) {
        tool.hidLink.forget(tool);
        tool.hidLink.blankStatus();
    }
    tool.console.AMstatus("ok", 4, AttrNormal);
    return true;
}

std::uint32_t exitCodeOf(const RunState& run, ResultClass result) {
    return static_cast<std::uint32_t>(result) + 256u * static_cast<std::uint32_t>(run.optionLetter);
}

} // namespace

CompletionOutcome CompletePart(Tool& tool) {
    RunState& run = tool.run;
    RunMarks& marks = tool.marks;
    const std::uint16_t type = run.deviceType;

    ++run.partIndex;
    if (tool.firmware.image.kind == EntryKind::PartTable && run.partIndex < run.partCount) {
        if (marks.partAnswer != 'N') {
            // Each part gets its own three attempts of the memory cycle.
            marks.cycleAttempts = 0;
            return CompletionOutcome::NextPart;
        }
        run.partIndex = run.partCount; // the operator declined them: nothing more to write
    }

    if (!(kKeepInLoaderTypes.contains(type) && run.secondPass) && !restart(tool)) return CompletionOutcome::Stopped;

    if (run.moduleUpdatePending) {
        if (!kWaitForPortTypes.contains(type)) {
            tool.serial.RSdone();
            if (!drainFor(tool, kSelfFinishCountdownMs)) return CompletionOutcome::Stopped;
        }
        run.secondPass = true;
        return CompletionOutcome::SecondPass;
    }

    if (kNetworkModuleTypes.contains(type)) {
        run.hidPacketMode = false;
        run.hidRestartMark = true;
        SendCommand(tool, {}, 0);
    }
    if (kSettleTypes.contains(type) && !drainFor(tool, kShortDrainCountdownMs)) return CompletionOutcome::Stopped;

    if (marks.programmingStarted) {
        if (marks.moduleUpdateAdvised) {
            run.forceRestartEntry = true;
            return CompletionOutcome::ForcedRestartEntry;
        }
        if (kSerialNumberTypes.contains(type)) marks.successAtEnd = true;
        else if (!kBusTypes.contains(type)) showSuccess(tool);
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
    if (kSerialNumberTypes.contains(run.deviceType) && !SerialNumberStep(tool)) return;
    if (marks.successAtEnd) showSuccess(tool);

    const auto result = static_cast<ResultClass>(run.exitCode & 0xFF);
    if (result != ResultClass::AlreadyCurrent && marks.somethingWritten) {
        run.exitCode = exitCodeOf(run, ResultClass::Written);
    } else if (result == ResultClass::AlreadyCurrent && kSelfFinishingTypes.contains(run.deviceType) && marks.verified) {
        // The device finished an update of an earlier pass of this run by itself.
        showSuccess(tool);
        run.exitCode = exitCodeOf(run, ResultClass::Written);
    }

    run.timeoutMs = 0;
    if (run.autoMode) run.exitAfterRun = true;
    // The bus runs store each device's result and end with BusSummary(tool) here once the
    // bus expanders are handled.
}

} // namespace isp
