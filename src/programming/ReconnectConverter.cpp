#include "programming/ReconnectConverter.h"

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "link/FrameKind.h"
#include "programming/WaitForPrompt.h"

namespace isp {
namespace {

// Type 87's operator unplugs and replugs the cable himself.
constexpr std::uint16_t kReplugged = 87;

constexpr int kCloses = 3;
constexpr std::uint32_t kCountdownMs = 58000;
constexpr std::uint32_t kPollMs = 125;
constexpr unsigned kGonePolls = 4;
constexpr unsigned kBackPolls = 3; ///< polls of presence before opening is tried
constexpr unsigned kReadyCount = 6;

/// Polls until the port has been absent for four polls in a row. False on `run.timedOut`.
bool awaitGone(Tool& tool) {
    unsigned absent = 0;
    while (absent < kGonePolls) {
        if (!PumpFor(tool, kPollMs)) return false;
        absent = tool.serial.PortExists(tool.serial.SelectedPort) ? 0 : absent + 1;
    }
    return true;
}

/// Polls until the port has been present for three polls and then opened for the rest of six
/// in a row. False on `run.timedOut`.
bool awaitBack(Tool& tool) {
    unsigned count = 0;
    while (count < kReadyCount) {
        if (!PumpFor(tool, kPollMs)) return false;
        if (!tool.serial.PortExists(tool.serial.SelectedPort))
            count = 0;
        else if (count <= kBackPolls)
            ++count;
        else
            count = tool.serial.RSinit(1, 'N') ? count + 1 : 0;
    }
    return true;
}

} // namespace

bool ReconnectConverter(Tool& tool) {
    RunState& run = tool.run;
    const std::uint16_t type = MappedType(tool, run.deviceType);
    if (run.restartEntry || !deviceTraits(type).behindConverter) return true;
    const bool replugged = type == kReplugged;

    for (int i = 0; i < kCloses; ++i) tool.serial.RSdone();
    run.timeoutMs = kCountdownMs;
    if (replugged) tool.console.AMadd("Unplug the USB cable");
    if (!awaitGone(tool)) return false;
    if (replugged) {
        tool.console.AMstatus("ok", 4, AttrNormal);
        tool.console.AMadd("Plug the USB cable");
    }
    if (!awaitBack(tool)) return false;
    if (replugged) tool.console.AMstatus("ok", 4, AttrNormal);
    return true;
}

} // namespace isp
