#include "link/session/Pump.h"

#include <algorithm>

#include "link/session/LinkSession.h"

namespace isp {
namespace {

constexpr std::uint32_t kMaxPassMs = 100;
constexpr std::uint32_t kLegacyPassMs = 1;

LinkState::InputMark inputMark(const LinkSession& tool) {
    return {tool.serial.bytesWaiting() + tool.link.ring.unread() + tool.link.hid.count, tool.serial.bytesTaken()};
}

/// How long the pass may sleep: until the wait's own time, the countdown running out, or the
/// USB link's next look at the devices; not at all while input waits that nothing will
/// announce again, unless the wait showed it does not read it.
std::uint32_t sleepBound(LinkSession& tool, Wake wake) {
    const LinkState::InputMark input = inputMark(tool);
    if (input.waiting != 0 && input != tool.link.inputAfterPump) return 0;
    const LinkRunState& run = tool.run;
    std::uint32_t ms = wake.afterMs();
    if (run.timeoutMs != 0) {
        // What this pass counts already, before it sleeps.
        const std::uint32_t counted = std::min(tool.host.tickMs() - run.pumpLastTick, kMaxPassMs);
        const std::uint32_t left = run.timeoutMs > counted ? run.timeoutMs - counted : 0;
        ms = std::min(ms, left);
        const std::uint32_t below = wake.countdownBelowMs();
        if (below != Wake::kNever) ms = std::min(ms, left >= below ? left - below + 1 : 0);
    }
    ms = std::min(ms, tool.hidLink.msUntilPoll(tool));
    return ms == Wake::kNever ? Host::kNoDeadline : ms;
}

} // namespace

void Pump(LinkSession& tool, Wake wake) {
    const std::uint32_t idleMs = tool.host.waitForEvents(sleepBound(tool, wake));
    tool.hidLink.service(tool);
    tool.link.inputAfterPump = inputMark(tool);
    LinkRunState& run = tool.run;
    // Handlers that ran above may have changed the countdown (Stop sets it to 0): read it now.
    const std::uint32_t now = tool.host.tickMs();
    const std::uint32_t elapsed = std::min(now - run.pumpLastTick, kMaxPassMs + idleMs);
    run.pumpLastTick = now;
    if (elapsed == 0 || run.timeoutMs == 0) return;
    if (elapsed < run.timeoutMs) {
        run.timeoutMs -= elapsed;
    } else {
        run.timeoutMs = 1;
        run.timedOut = true;
    }
}

void Pump(LinkSession& tool) { Pump(tool, Wake::after(kLegacyPassMs)); }

} // namespace isp
