#include "link/session/Pump.h"

#include <algorithm>

#include "link/FrameKind.h"
#include "link/session/LinkSession.h"
#include "link/session/MappedType.h"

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

/// True when each reply byte still missing is a byte still to cross the line: the family's
/// reply parser holds no part of a frame back. Text replies carry two characters a byte and
/// never say whether one is under way.
bool nothingHeldBack(const LinkSession& tool) {
    switch (ReplyKindOf(tool, tool.run.deviceType)) {
    case FrameKind::Raw:
    case FrameKind::Vg: return true;
    case FrameKind::HexText: return false;
    default: return tool.link.accumulator.size() == 0;
    }
}

/// How long the bytes a wait needs take to arrive at the least, within what the pass may sleep
/// anyway. One byte is better awaited as an event: a hold-off would add a wake-up, not save one.
std::uint32_t holdOffUs(LinkSession& tool, Wake wake) {
    if (wake.bytesNeeded() < 2 || IsUsbDevice(tool) || !tool.serial.isOpen() || !nothingHeldBack(tool)) return 0;
    const std::uint32_t boundMs = sleepBound(tool, wake);
    if (boundMs == 0) return 0;
    const std::uint64_t now = tool.host.tickUs();
    const std::uint64_t complete =
        std::max(now, tool.serial.sendingEndsUs()) + tool.serial.lineTimeUs(wake.bytesNeeded());
    const std::uint64_t limitUs = std::uint64_t{std::min(boundMs, Wake::kMaxHoldOffMs)} * 1000;
    return static_cast<std::uint32_t>(std::min(complete - now, limitUs));
}

} // namespace

void Pump(LinkSession& tool, Wake wake) {
    if (const std::uint32_t us = holdOffUs(tool, wake)) tool.host.holdOffUs(us);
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
