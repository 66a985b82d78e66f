#include "link/session/Pump.h"

#include <algorithm>

#include "link/session/LinkSession.h"

namespace isp {
namespace {

constexpr std::uint32_t kMaxPassMs = 100;

} // namespace

void Pump(LinkSession& tool) {
    tool.host.processEvents();
    tool.hidLink.service(tool);
    LinkRunState& run = tool.run;
    // Handlers that ran above may have changed the countdown (Stop sets it to 0): read it now.
    const std::uint32_t now = tool.host.tickMs();
    const std::uint32_t elapsed = std::min(now - run.pumpLastTick, kMaxPassMs);
    run.pumpLastTick = now;
    if (elapsed == 0 || run.timeoutMs == 0) return;
    if (elapsed < run.timeoutMs) {
        run.timeoutMs -= elapsed;
    } else {
        run.timeoutMs = 1;
        run.timedOut = true;
    }
}

} // namespace isp
