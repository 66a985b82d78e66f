#include "link/session/ResetAndReopen.h"

#include "link/session/LinkSession.h"
#include "link/session/Pump.h"
#include "link/session/SendFrame.h"
#include "link/session/WaitMs.h"

namespace isp {
namespace {

constexpr std::uint32_t kLimitMs = 24000;
constexpr int kSettlePumps = 3;
constexpr std::uint32_t kSettleSleepMs = 200;
constexpr std::uint32_t kBetweenTriesMs = 350;
constexpr int kInARow = 4;

/// A pause that counts against the reopen limit. WaitMs raises a countdown below its own
/// length, which alone would keep the limit from ever running out.
void pause(LinkSession& session) {
    LinkRunState& run = session.run;
    const std::uint32_t left = run.timeoutMs;
    WaitMs(session, kBetweenTriesMs, false);
    if (run.timedOut) return;
    if (left > kBetweenTriesMs) {
        run.timeoutMs = left - kBetweenTriesMs;
    } else {
        run.timeoutMs = 1;
        run.timedOut = true;
    }
}

/// Closes and reopens the port until it behaved as `wanted` (opened or not) four times in a
/// row; false when the limit or a stop ended it first.
bool reopenUntil(LinkSession& session, bool wanted) {
    LinkRunState& run = session.run;
    int inARow = 0;
    while (inARow < kInARow) {
        session.console.AMprogress(static_cast<std::int32_t>(kLimitMs - run.timeoutMs), kLimitMs, 1);
        Pump(session, Wake::atOnce());
        if (run.timedOut) return false;
        session.serial.RSdone();
        pause(session);
        if (run.timedOut) return false;
        inARow = session.serial.RSinit(1, 'N') == wanted ? inARow + 1 : 0;
        pause(session);
    }
    return true;
}

} // namespace

void ResetAndReopen(LinkSession& session, std::span<const std::uint8_t> phrase) {
    LinkRunState& run = session.run;
    run.timeoutMs = kLimitMs;
    SendFrame(session, phrase, 0);
    for (int i = 0; i < kSettlePumps; ++i) {
        Pump(session, Wake::atOnce());
        if (run.timedOut) return;
        session.host.sleepMs(kSettleSleepMs);
    }
    run.timeoutMs = kLimitMs;
    if (reopenUntil(session, false)) reopenUntil(session, true);
}

} // namespace isp
