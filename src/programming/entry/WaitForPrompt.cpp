/*
 * Provides the waits shared by the entry routines: for the prompt, with or without a limit, and
 * for a plain span of time. They work by pumping the link and end early once the time-out flag is
 * set, so a caller must clear an old flag first.
 */
#include "programming/entry/WaitForPrompt.h"

#include "link/session/DeviceAnswerLimit.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::uint8_t kPrompt = '?';
constexpr std::uint32_t kPromptLimitMs = 1200;

} // namespace

PromptWait WaitForPrompt(Tool& tool, std::uint32_t limitMs) {
    // Drops what came in earlier, so that an old '?' is not taken for the prompt.
    tool.serial.RSclear(0);
    return ReceivePrompt(tool, limitMs);
}

PromptWait ReceivePrompt(Tool& tool, std::uint32_t limitMs, std::uint32_t endsBelowMs) {
    RunState& run = tool.run;
    PromptWait result;
    run.timeoutMs = limitMs;
    const Wake wake = limitMs == 0 ? Wake::onEvent() : Wake::countdownBelow(endsBelowMs);
    auto unlimited = limitMs == 0 ? LimitOnceEntered(tool, "No prompt \"?\" from the device's boot loader") : std::nullopt;
    // With a limit below endsBelowMs, such as 100 against 200, the loop is not entered and the
    // result stays empty.
    while (!run.timedOut && (limitMs == 0 || run.timeoutMs >= endsBelowMs)) {
        Pump(tool, bound(wake, unlimited));
        std::uint8_t b = 0;
        while (ReceiveByte(tool, b)) {
            result.lastByte = b;
            if (b == kPrompt) {
                result.prompted = true;
                return result;
            }
        }
        if (unlimited && unlimited->exhausted()) break;
    }
    return result;
}

std::uint32_t CommonPromptLimit(const Tool& tool) { return tool.run.entry.restartEntry ? 0 : kPromptLimitMs; }

bool PumpFor(Tool& tool, std::uint32_t ms) {
    const std::uint32_t start = tool.host.tickMs();
    while (!tool.run.timedOut) {
        // Unsigned subtraction stays right when the tick wraps: from FFFFFFF0 to 00000010 it gives
        // 32 ms.
        const std::uint32_t passed = tool.host.tickMs() - start;
        if (passed >= ms) return true;
        Pump(tool, Wake::after(ms - passed));
    }
    return false;
}

} // namespace isp
