/*
 * Discards serial input until about 800 ms have gone by without a byte, then clears what the link
 * had already received.
 */
#include "link/session/FlushLink.h"

#include "link/session/DeviceAnswerLimit.h"
#include "link/session/LinkSession.h"
#include "link/session/Pump.h"

namespace isp {
namespace {

constexpr std::uint32_t kQuietCountdownMs = 1000;
constexpr std::uint32_t kQuietEndsBelowMs = 200;

} // namespace

void FlushLink(LinkSession& session) {
    LinkRunState& run = session.run;
    // A device that never stops sending would keep the wait going for ever.
    DeviceAnswerLimit limit(session, "The line did not fall quiet");
    run.timeoutMs = kQuietCountdownMs;
    do {
        Pump(session, Wake::countdownBelow(kQuietEndsBelowMs));
        std::uint8_t dropped = 0;
        if (session.serial.RSread(dropped)) {
            // Each byte starts the quiet period again, from 1000 ms down to below 200 ms.
            run.timeoutMs = kQuietCountdownMs;
            // `answered` is not called here, so the limit runs from the start of the flush,
            // however many bytes come.
            if (limit.exhausted()) break;
        }
    } while (run.timeoutMs >= kQuietEndsBelowMs && !run.timedOut);
    session.link.clearReceived();
}

} // namespace isp
