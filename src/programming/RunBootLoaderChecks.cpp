#include "programming/RunBootLoaderChecks.h"

#include <array>
#include <string>

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "firmware/FirmwareLoader.h"
#include "link/CommandWithAck.h"
#include "link/FrameKind.h"
#include "link/KeepAlive.h"
#include "programming/CurrentImageRecord.h"
#include "programming/DowngradeLimits.h"
#include "programming/LineSpeeds.h"
#include "programming/OptionBytes.h"
#include "programming/OptionRegisters.h"
#include "programming/ReadIspVersion.h"
#include "programming/ReadUnlock.h"
#include "programming/RegionRequest.h"
#include "programming/RegionUpdate.h"
#include "programming/ReportStep.h"
#include "programming/VersionText.h"
#include "transport/PermissionExchange.h"

namespace isp {
namespace {

constexpr std::array<std::uint8_t, 1> kRestart = {0xF4};
constexpr std::uint32_t kLateReadMs = 200; // a countdown below this means the reply came too late
constexpr std::uint16_t kSettleMs = 200;

constexpr unsigned kRegionWrites = 4;

void status(Tool& tool, std::string_view text, std::uint8_t attribute = AttrNormal) {
    tool.console.AMstatus(text, 4, attribute);
}

/// A refusal the device must hear: it is sent back to its firmware and the run ends.
ChecksOutcome refuse(Tool& tool) {
    CommandWithAck(tool, kRestart, false, 0);
    tool.run.timeoutMs = 0;
    return ChecksOutcome::Failed;
}

/// Loads the entry of the program's own container that is made for the module's type.
bool loadModuleFirmware(Tool& tool) {
    RunState& run = tool.run;
    run.firmwareIndex = 0;
    do {
        ++run.firmwareIndex;
        OpenFile(tool, "", 0, 0);
    } while (run.deviceType != run.ispType && run.firmwareIndex != 0);
    return run.firmwareIndex != 0;
}

/// The second to fifth characters of a module's reply: its version as it wrote it.
std::string versionDigits(const std::string& reply) {
    auto at = [&](std::size_t i) { return i < reply.size() ? reply[i] : '0'; };
    return {at(1), at(3), at(4)};
}

ChecksOutcome downgradeLimit(Tool& tool) {
    const auto limit = DowngradeLimit(tool.run.deviceType);
    if (!limit) return ChecksOutcome::Continue;
    const std::string record = CurrentImageRecord(tool).versionRecord;
    if (MarkOf(record) == VersionMark::Valid && record.substr(2, 4) >= *limit) return ChecksOutcome::Continue;
    tool.console.AMadd("");
    tool.console.AMadd("");
    status(tool, "Firmware for this device can not be downgraded below version " + std::string(*limit), AttrBoldRed);
    return refuse(tool);
}

/// The module's version and, for the newer boot loaders, its option region; read again after
/// each update of the region.
ChecksOutcome showModuleVersion(Tool& tool, const std::string& reply) {
    RunState& run = tool.run;
    run.ispVersion = versionDigits(reply);
    run.optionLetter = 0;
    const std::string shown = ShownModuleVersion(run.ispVersion);
    if (run.ispVersion >= "500" && (run.ispType == 0 || !ReadOptionRegion(tool))) {
        if (run.timedOut) return ChecksOutcome::Stopped;
        CommandWithAck(tool, kRestart, false, 0);
        const bool unknownModel = deviceTraits(run.deviceType).testerBus && run.ispType == 0;
        status(tool, shown + (unknownModel ? " unknown model" : " incorrect"), AttrBoldRed);
        run.timeoutMs = 0;
        return ChecksOutcome::Failed;
    }
    status(tool, run.optionText.empty() ? shown : shown + " / " + run.optionText);
    return ChecksOutcome::Continue;
}

/// The permission server may take five attempts of 3 s each; a boot loader with a watchdog
/// must hear from the tool meanwhile.
bool permissionWhileLoaderWaits(Tool& tool) {
    const KeepAliveDuring awake(tool);
    return PermissionCheck(tool);
}

/// What the module's version allows, once it came in time. A protected option region that
/// the command line asks for is written with the permission server's consent and read back,
/// until it holds what was asked or four writes did not make it.
ChecksOutcome moduleVersion(Tool& tool, const std::string& reply) {
    RunState& run = tool.run;
    for (unsigned writes = 0;; ++writes) {
        if (const auto outcome = showModuleVersion(tool, reply); outcome != ChecksOutcome::Continue) return outcome;
        if (!deviceTraits(run.deviceType).protectedRegion) break;
        const auto request = FindRegionRequest(tool.args);
        if (!request || request->wanted == run.optionRegion) break;
        if (writes == kRegionWrites) {
            status(tool, "Error updating region", AttrBoldRed);
            return refuse(tool);
        }
        if (!permissionWhileLoaderWaits(tool)) {
            if (run.timedOut) return ChecksOutcome::Stopped;
            status(tool, "Unknown parameter: " + request->argument, AttrBoldRed);
            return refuse(tool);
        }
        WriteRegion(tool, request->wanted);
        if (run.timedOut) return ChecksOutcome::Stopped;
    }
    if (!run.optionText.empty()) {
        if (const auto outcome = downgradeLimit(tool); outcome != ChecksOutcome::Continue) return outcome;
    }
    return CheckOptionBytes(tool);
}

ChecksOutcome secondProcessor(Tool& tool) {
    tool.console.AMadd("ISP module version 2/2");
    IspVersionReply second;
    const bool read = ReadIspVersion(tool, second, 1, 3, 48);
    if (tool.run.timedOut) return ChecksOutcome::Stopped;
    if (!read) {
        status(tool, "?", AttrBoldRed);
        return ChecksOutcome::Failed;
    }
    status(tool, second.text.substr(1, 4));
    return ChecksOutcome::Continue;
}

} // namespace

ChecksOutcome RunBootLoaderChecks(Tool& tool) {
    if (!tool.options.CBslow.on()) {
        if (const auto raise = SpeedRaiseFor(MappedType(tool, tool.run.deviceType))) {
            tool.console.AMadd(raise->line);
            CommandWithAck(tool, raise->command, false, 0);
            if (tool.run.timedOut) return ChecksOutcome::Stopped;
            if (!tool.serial.RSinit(raise->divisor, 'N')) {
                status(tool, "ERROR", AttrBoldRed);
                tool.console.AMadd("The port could not be opened again: " + tool.serial.lastOpenError());
                return ChecksOutcome::Failed;
            }
            tool.serial.RSclear(kSettleMs);
            status(tool, "ok");
        }
    }
    return RunIspModuleChecks(tool);
}

ChecksOutcome RunIspModuleChecks(Tool& tool) {
    RunState& run = tool.run;
    ReportStep(tool, "ISP module version");
    IspVersionReply reply;
    const bool read = ReadIspVersion(tool, reply);
    if (run.timedOut) return ChecksOutcome::Stopped;
    if (!read) {
        status(tool, "?", AttrBoldRed);
        return ChecksOutcome::Failed;
    }
    run.ispType = reply.hardwareCode;
    run.ispLanguage = reply.variant;
    run.lateVariant = reply.remapped;
    const bool dual = deviceTraits(run.ispType).dualProcessor;
    if (dual) tool.console.AMrep("ISP module version 1/2");
    // The program's own container carries the firmware of every module on a panel's bus, one
    // entry per module type.
    if (deviceTraits(MappedType(tool, run.ispType)).onPanelBus && !loadModuleFirmware(tool)) {
        status(tool, "no firmware for this module in file", AttrBoldRed);
        return ChecksOutcome::Failed;
    }
    run.ispVersion = "000";
    run.optionText.clear();
    run.optionRegion.clear();
    if (run.timeoutMs < kLateReadMs) {
        status(tool, "unknown", AttrBoldRed);
    } else if (const auto outcome = moduleVersion(tool, reply.text); outcome != ChecksOutcome::Continue) {
        return outcome;
    }
    if (dual) {
        if (const auto outcome = secondProcessor(tool); outcome != ChecksOutcome::Continue) return outcome;
    }
    if (!ReadUnlock(tool)) return ChecksOutcome::Stopped;
    KeepAliveStart(tool);
    run.deviceClock24 = false;
    return ChecksOutcome::Continue;
}

} // namespace isp
