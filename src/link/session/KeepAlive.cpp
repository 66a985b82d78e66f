#include "link/session/KeepAlive.h"

#include <array>

#include "devices/DeviceTable.h"
#include "link/session/LinkSession.h"
#include "link/session/SendCommand.h"
#include "link/session/WaitMs.h"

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

void tell(const LinkSession& session, bool running) {
    for (RunListener* listener : session.runListeners) listener->keepAliveChanged(running);
}

} // namespace

void KeepAliveStart(LinkSession& session) {
    const bool wasOff = session.link.idleTicks == 0;
    session.link.idleTicks = 1;
    if (wasOff) tell(session, true);
}

void KeepAliveStop(LinkSession& session) {
    if (session.link.idleTicks == 0) return;
    session.link.idleTicks = 0;
    tell(session, false);
}

void KeepAliveTick(LinkSession& session) {
    std::uint16_t& ticks = session.link.idleTicks;
    if (ticks == 0) return;
    const IdleLimits limits = limitsOf(session.run.deviceType);
    if (++ticks < limits.limit) return;
    LinkRunState& run = session.run;
    // The keep-alive may fire inside a wait; that wait keeps its own countdown.
    const std::uint32_t interrupted = run.timeoutMs;
    run.timeoutMs = 0;
    SendCommand(session, kKeepAlive, 0);
    ticks = limits.restart;
    WaitMs(session, kDrainMs, true);
    if (!run.timedOut) run.timeoutMs = interrupted;
}

KeepAliveDuring::KeepAliveDuring(LinkSession& session) : session_(session), started_(session.link.idleTicks == 0) {
    if (started_) KeepAliveStart(session_);
}

KeepAliveDuring::~KeepAliveDuring() {
    if (started_) KeepAliveStop(session_);
}

} // namespace isp
