#include "link/KeepAlive.h"

#include <array>

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "link/SendCommand.h"
#include "link/WaitMs.h"

namespace isp {
namespace {

struct IdleLimits {
    std::uint16_t limit;   ///< the count at which the keep-alive speaks
    std::uint16_t restart; ///< the count it starts again from
};

constexpr IdleLimits kDefault{46, 1};
// About a minute before the first keep-alive, then one every 5 s.
constexpr IdleLimits kLongIdle{601, 551};

constexpr std::array<std::uint8_t, 1> kKeepAlive = {'Y'};
constexpr std::uint32_t kDrainMs = 80;

IdleLimits limitsOf(std::uint16_t type) { return deviceTraits(type).testerBus ? kLongIdle : kDefault; }

void tell(Tool& tool, bool running) {
    for (RunListener* l : tool.runListeners)
        if (auto* k = dynamic_cast<KeepAliveListener*>(l)) k->keepAliveChanged(running);
}

} // namespace

void KeepAliveStart(Tool& tool) {
    const bool wasOff = tool.link.idleTicks == 0;
    tool.link.idleTicks = 1;
    if (wasOff) tell(tool, true);
}

void KeepAliveStop(Tool& tool) {
    if (tool.link.idleTicks == 0) return;
    tool.link.idleTicks = 0;
    tell(tool, false);
}

void KeepAliveTick(Tool& tool) {
    std::uint16_t& ticks = tool.link.idleTicks;
    if (ticks == 0) return;
    const IdleLimits limits = limitsOf(tool.run.deviceType);
    if (++ticks < limits.limit) return;
    RunState& run = tool.run;
    // The keep-alive may fire inside a wait; that wait keeps its own countdown.
    const std::uint32_t interrupted = run.timeoutMs;
    run.timeoutMs = 0;
    SendCommand(tool, kKeepAlive, 0);
    ticks = limits.restart;
    WaitMs(tool, kDrainMs, true);
    if (!run.timedOut) run.timeoutMs = interrupted;
}

KeepAliveDuring::KeepAliveDuring(Tool& tool) : tool_(tool), started_(tool.link.idleTicks == 0) {
    if (started_) KeepAliveStart(tool_);
}

KeepAliveDuring::~KeepAliveDuring() {
    if (started_) KeepAliveStop(tool_);
}

} // namespace isp
