/*
 * Brings a tester into its boot loader by a wake sequence and a phrase, or by waiting alone under
 * restart entry, and can restart it by its reset request.
 */
#include "programming/TesterEntry.h"

#include "app/Tool.h"
#include "link/ResetAndReopen.h"
#include "link/SendFrame.h"
#include "link/WakeSequence.h"
#include "programming/LineSpeed.h"
#include "programming/SpeedWord.h"
#include "programming/WaitForPrompt.h"

namespace isp {
namespace {

constexpr std::uint16_t kRequestDivisor = bps(57600);
constexpr std::uint16_t kRestartDivisor = bps(19200);
constexpr std::uint16_t kWord = 0xFFF3; // keeps the boot loader at 57600
constexpr std::uint16_t kSettleMs = 100;

} // namespace

void TesterEntry(Tool& tool, std::span<const std::uint8_t> phrase) {
    RunState& run = tool.run;
    if (!run.restartEntry) {
        tool.serial.RSinit(kRequestDivisor, 'N');
        tool.serial.RSclear(kSettleMs);
        WakeSequence(tool);
        SendFrame(tool, WithSpeedWord(tool, phrase, kWord), 0);
    }
    // Under restart entry nothing was sent and the port is opened here for the first time, at
    // 19200; otherwise it is opened again at the request speed.
    tool.serial.RSinit(run.restartEntry ? kRestartDivisor : kRequestDivisor, 'N');
    WaitForPrompt(tool, CommonPromptLimit(tool));
}

void ResetTester(Tool& tool) { ResetAndReopen(tool, tool.settings.entry.testerReset); }

} // namespace isp
