#include "programming/entry/SpeedDescentEntry.h"

#include <optional>

#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendFrame.h"
#include "link/session/WakeSequence.h"
#include "programming/run/Tool.h"
#include "programming/speed/LineSpeed.h"
#include "programming/speed/SpeedWord.h"
#include "programming/entry/WaitForPrompt.h"

namespace isp {
namespace {

constexpr std::uint16_t kFirstDivisor = bps(19200);
constexpr std::uint16_t kLastDivisor = bps(1200);
constexpr std::uint16_t kAnswerDivisor = bps(28800);
constexpr std::uint16_t kWord = 0xFFF3;
constexpr std::uint32_t kCountdownMs = 1200;
constexpr std::uint32_t kWaitEndsBelowMs = 200;

/// The first byte the boot loader sends, if any comes before the countdown falls below 200 ms.
std::optional<std::uint8_t> firstByte(Tool& tool) {
    RunState& run = tool.run;
    run.timeoutMs = kCountdownMs;
    while (!run.timedOut && run.timeoutMs >= kWaitEndsBelowMs) {
        Pump(tool, Wake::countdownBelow(kWaitEndsBelowMs));
        std::uint8_t b = 0;
        if (ReceiveByte(tool, b)) return b;
    }
    return std::nullopt;
}

} // namespace

EntryOutcome SpeedDescentEntry(Tool& tool) {
    RunState& run = tool.run;
    if (run.entry.restartEntry) {
        // Nothing to send: restarted, the boot loader prompts at its answer speed at once.
        tool.serial.RSinit(kAnswerDivisor, 'N');
        WaitForPrompt(tool, 0);
        return run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::Entered;
    }
    const auto& phrase = run.deviceType == 8 ? tool.settings.entry.phrase8 : tool.settings.entry.phrase3;
    // The firmware listens at one speed of its own; the boot loader always answers at 28800.
    for (std::uint16_t divisor = kFirstDivisor;;) {
        tool.serial.RSinit(divisor, 'N');
        tool.serial.RSclear(100);
        WakeSequence(tool);
        SendFrame(tool, WithSpeedWord(tool, phrase, kWord), 0);
        tool.serial.RSinit(kAnswerDivisor, 'N');
        if (firstByte(tool) == std::uint8_t{'?'}) return EntryOutcome::Entered;
        if (run.timedOut) return EntryOutcome::TimedOut;
        divisor = static_cast<std::uint16_t>(divisor * 2);
        if (divisor > kLastDivisor) return EntryOutcome::EndRun;
        tool.serial.RSdone();
    }
}

} // namespace isp
