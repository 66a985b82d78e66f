/*
 * Meets a boot loader that announces itself with a prompt, greets it in plain bytes and waits for
 * the next prompt. Without an announcement it returns before greeting, leaving the result in the
 * run state.
 */
#include "programming/entry/PlainStart.h"

#include <array>

#include "link/session/SendCommand.h"
#include "programming/entry/WaitForPrompt.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr std::uint32_t kPromptLimitMs = 1200;
constexpr std::uint32_t kSettleMinMs = 50; ///< a random 50..99 ms, as in the scrambled start
constexpr std::uint32_t kSettleSpreadMs = 50;
constexpr std::array<std::uint8_t, 16> kGreeting = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

} // namespace

void PlainStart(Tool& tool, std::uint16_t runDivisor, std::uint16_t announcementDivisor, bool skipAnnouncement,
                bool promptWithoutLimit, std::uint32_t announcementLimitMs, bool keepPort) {
    RunState& run = tool.run;
    if (skipAnnouncement) {
        // No greeting is sent on this path; the wait for the prompt follows directly.
        if (!keepPort) tool.serial.RSinit(runDivisor, 'N');
    } else {
        if (!keepPort) tool.serial.RSinit(announcementDivisor, 'N');
        if (!ReceivePrompt(tool, announcementLimitMs).prompted) return;
        tool.serial.RSclear(static_cast<std::uint16_t>(kSettleMinMs + tool.host.random(kSettleSpreadMs)));
        // Must be cleared before the greeting goes out, since that has to arrive unscrambled.
        run.scrambleOn = false;
        SendCommand(tool, kGreeting, 0);
    }
    WaitForPrompt(tool, promptWithoutLimit ? 0 : kPromptLimitMs);
}

} // namespace isp
