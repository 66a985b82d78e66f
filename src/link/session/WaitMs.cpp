#include "link/session/WaitMs.h"

#include "link/session/LinkSession.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"

namespace isp {
namespace {

// Head room above the wait, so the countdown never runs out before the wait is over.
constexpr std::uint32_t kHeadroomMs = 120;

} // namespace

void WaitMs(LinkSession& tool, std::uint32_t ms, bool drain) {
    LinkRunState& run = tool.run;
    if (run.timeoutMs < ms + kHeadroomMs) run.timeoutMs = ms + kHeadroomMs;
    const std::uint32_t start = run.timeoutMs;
    do {
        // The wait is over once the countdown has come down by `ms`.
        Pump(tool, Wake::countdownBelow(start - ms + 1));
        if (drain) {
            std::uint8_t dropped = 0;
            ReceiveByte(tool, dropped);
        }
    } while (start - run.timeoutMs < ms && !run.timedOut);
}

} // namespace isp
