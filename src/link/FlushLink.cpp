#include "link/FlushLink.h"

#include <algorithm>

#include "app/Tool.h"

namespace isp {
namespace {

constexpr std::uint32_t kQuietCountdownMs = 1000;
constexpr std::uint32_t kQuietEndsBelowMs = 200;
constexpr std::uint32_t kMaxStepMs = 100;

// Hook: a stand-in for the exchange primitives' Pump, with the same countdown rule (at most
// 100 ms counted per pass, the countdown stays armed at 1 once it ran out). Replace the call
// below with Pump when those exist.
void pumpStandIn(Tool& tool, std::uint32_t& lastTick) {
    tool.host.processEvents();
    const std::uint32_t now = tool.host.tickMs();
    const std::uint32_t elapsed = std::min(now - lastTick, kMaxStepMs);
    lastTick = now;
    RunState& run = tool.run;
    if (elapsed == 0 || run.timeoutMs == 0) return;
    if (elapsed < run.timeoutMs) {
        run.timeoutMs -= elapsed;
    } else {
        run.timeoutMs = 1;
        run.timedOut = true;
    }
}

} // namespace

void FlushLink(Tool& tool) {
    RunState& run = tool.run;
    run.timeoutMs = kQuietCountdownMs;
    std::uint32_t lastTick = tool.host.tickMs();
    do {
        pumpStandIn(tool, lastTick);
        std::uint8_t dropped = 0;
        if (tool.serial.RSread(dropped)) run.timeoutMs = kQuietCountdownMs;
    } while (run.timeoutMs >= kQuietEndsBelowMs && !run.timedOut);
    tool.link.clearReceived();
}

} // namespace isp
