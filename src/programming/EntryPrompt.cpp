#include "programming/EntryPrompt.h"

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "link/FrameKind.h"

namespace isp {
namespace {

constexpr std::string_view kPowerCycle = "Power off and next power on the device";
constexpr std::string_view kStarting = "Starting ISP mode";

/// Under restart entry, before the first attempt of a pass; empty: nothing is shown.
std::string_view restartPrompt(RestartPrompt prompt) {
    switch (prompt) {
    case RestartPrompt::Waiting: return "Waiting for ISP mode";
    case RestartPrompt::PowerCycle: return kPowerCycle;
    case RestartPrompt::Starting: return kStarting;
    case RestartPrompt::None: break;
    }
    return {};
}

/// Without restart entry: what the operator does first.
std::string_view servicePrompt(ServicePrompt prompt) {
    switch (prompt) {
    case ServicePrompt::None: break;
    case ServicePrompt::ServiceFunctions:
        return "Enter service mode and run service functions  11, 12, 13, 15  in this order";
    case ServicePrompt::ServiceFunction244: return "Enter service mode and run service function 244";
    case ServicePrompt::PowerCycle: return kPowerCycle;
    case ServicePrompt::ServiceFunction09: return "Enter service mode and run service function 09";
    }
    return {};
}

} // namespace

std::vector<std::string_view> EntryPrompt(const Tool& tool) {
    const RunState& run = tool.run;
    const DeviceTraits& traits = deviceTraits(MappedType(tool, run.deviceType));
    std::vector<std::string_view> lines;
    auto add = [&](std::string_view text) {
        if (!text.empty()) lines.push_back(text);
    };
    if (run.restartEntry) {
        add(run.promptPowerCycle ? restartPrompt(traits.restartPrompt) : "Restarting");
    } else {
        add(servicePrompt(traits.servicePrompt));
        // Then what the tool does: a module reached through another is looked for first.
        add(traits.reachedThroughModule ? "KORDEL-ETH/PSTN checking" : kStarting);
    }
    return lines;
}

} // namespace isp
