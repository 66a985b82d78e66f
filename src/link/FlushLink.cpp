#include "link/FlushLink.h"

#include "app/Tool.h"
#include "link/DeviceAnswerLimit.h"
#include "link/Pump.h"

namespace isp {
namespace {

constexpr std::uint32_t kQuietCountdownMs = 1000;
constexpr std::uint32_t kQuietEndsBelowMs = 200;

} // namespace

void FlushLink(Tool& tool) {
    RunState& run = tool.run;
    // A device that never stops sending would keep the wait going for ever.
    DeviceAnswerLimit limit(tool, "The line did not fall quiet");
    run.timeoutMs = kQuietCountdownMs;
    do {
        Pump(tool, Wake::countdownBelow(kQuietEndsBelowMs));
        std::uint8_t dropped = 0;
        if (tool.serial.RSread(dropped)) {
            run.timeoutMs = kQuietCountdownMs;
            if (limit.exhausted()) break;
        }
    } while (run.timeoutMs >= kQuietEndsBelowMs && !run.timedOut);
    tool.link.clearReceived();
}

} // namespace isp
