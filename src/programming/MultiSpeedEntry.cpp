/*
 * Wakes a boot loader by trying a phrase at one line speed after another until a prompt arrives.
 * Restart entry skips the attempts and only opens the port and waits. There is no return value: a
 * caller learns of failure from `run.timedOut`.
 */
#include "programming/MultiSpeedEntry.h"

#include <vector>

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "link/SendFrame.h"
#include "link/WakeSequence.h"
#include "programming/WaitForPrompt.h"

namespace isp {
namespace {

constexpr std::uint32_t kFullAutoRestartLimitMs = 5000;
constexpr std::uint16_t kSettleMs = 100;
constexpr std::uint16_t kLastBytePauseMs = 200;
constexpr std::uint16_t kParityChangeMs = 60;
constexpr std::uint32_t kPromptLimitMs = 1800;
constexpr std::uint32_t kWaitEndsBelowMs = 200;
// A slow listener's firmware needs a moment after the preamble before it takes the phrase.
constexpr std::uint32_t kSlowListenerMs = 125;

} // namespace

void MultiSpeedEntry(Tool& tool, std::span<const std::uint8_t> phrase, std::uint16_t restartDivisor,
                     std::span<const SpeedAttempt> attempts) {
    RunState& run = tool.run;
    if (run.restartEntry) {
        tool.serial.RSinit(restartDivisor, 'N');
        WaitForPrompt(tool, run.fullAuto ? kFullAutoRestartLimitMs : 0);
        return;
    }
    for (const SpeedAttempt& a : attempts) {
        tool.serial.RSinit(a.divisor, a.parity);
        tool.serial.RSclear(kSettleMs);
        // Joins the code low byte first, so 34 12 becomes 0x1234. The same two bytes are sent
        // after the phrase, so the word and the frame agree in each attempt.
        run.speedWord = static_cast<std::uint16_t>(a.code[0] | a.code[1] << 8);
        WakeSequence(tool);
        if (deviceTraits(run.deviceType).slowListener) tool.host.sleepMs(kSlowListenerMs);
        std::vector<std::uint8_t> bytes(phrase.begin(), phrase.end());
        bytes.insert(bytes.end(), a.code.begin(), a.code.end());
        SendFrame(tool, bytes, kLastBytePauseMs);
        // The boot loader answers without parity whatever the firmware listened with.
        if (a.parity != 'N') {
            tool.serial.RSclear(kParityChangeMs);
            tool.serial.RSdone();
            tool.serial.RSclear(kParityChangeMs);
            tool.serial.RSinit(a.divisor, 'N');
        }
        // A stop ends the attempts as a prompt does, leaving the port at this attempt's speed.
        if (ReceivePrompt(tool, kPromptLimitMs, kWaitEndsBelowMs).prompted || run.timedOut) return;
    }
    // Reached when no attempt brought a prompt, or when `attempts` is empty.
    run.timedOut = true;
}

} // namespace isp
