/*
 * Holds the entry of the testers and two ways to restart equipment that does not answer properly:
 * a plain reset request for the tester, and a query, arm and reset exchange for the bus behind it.
 * These functions return nothing, so callers learn of a failure from the time-out flag in the run.
 */
#include "programming/entry/TesterEntry.h"

#include "link/session/ResetAndReopen.h"
#include "link/session/SendAndCollect.h"
#include "link/session/SendFrame.h"
#include "link/session/WaitMs.h"
#include "link/session/WakeSequence.h"
#include "programming/entry/WaitForPrompt.h"
#include "programming/run/Tool.h"
#include "programming/speed/LineSpeed.h"
#include "programming/speed/SpeedWord.h"

namespace isp {
namespace {

constexpr std::uint16_t kRequestDivisor = bps(57600);
constexpr std::uint16_t kRestartDivisor = bps(19200);
constexpr std::uint16_t kWord = 0xFFF3; // keeps the boot loader at 57600
constexpr std::uint16_t kSettleMs = 100;
constexpr std::uint32_t kBusQueryWaitMs = 500;
constexpr std::size_t kBusQueryReply = 4;
constexpr std::uint8_t kBusResetCode = 0xFE; // the reply code of a bus ready to be reset
constexpr std::uint32_t kBusArmMs = 200;

} // namespace

void TesterEntry(Tool& tool, std::span<const std::uint8_t> phrase) {
    RunState& run = tool.run;
    if (!run.entry.restartEntry) {
        tool.serial.RSinit(kRequestDivisor, 'N');
        tool.serial.RSclear(kSettleMs);
        WakeSequence(tool);
        SendFrame(tool, WithSpeedWord(tool, phrase, kWord), 0);
    }
    tool.serial.RSinit(run.entry.restartEntry ? kRestartDivisor : kRequestDivisor, 'N');
    WaitForPrompt(tool, CommonPromptLimit(tool));
}

void ResetTester(Tool& tool) { ResetAndReopen(tool, tool.settings.entry.testerReset); }

void ResetTesterBus(Tool& tool) {
    LinkState& link = tool.link;
    const auto& query = tool.settings.entry.testerBusQuery;
    // The bus itself answers, not the panel's boot loader: its replies carry no marker.
    const bool marker = link.markerFlag;
    // Changed only for this one exchange and put back before any return, so later traffic finds
    // the flag as it was.
    link.markerFlag = false;
    const auto reply = SendAndCollect(tool, query, false, kBusQueryReply, false, kBusQueryWaitMs);
    link.markerFlag = marker;
    // The length alone is not enough: four bytes under another code leave the bus unarmed and
    // nothing more is sent.
    if (tool.run.timedOut || reply.size() != kBusQueryReply || link.lastReplyCode != kBusResetCode) return;
    std::vector<std::uint8_t> arm{kBusResetCode};
    // A reply of 01 02 03 04 makes the arming frame FE FE FD FC FB. The cast is needed because ~
    // works on int and gives a negative number.
    for (const std::uint8_t b : reply) arm.push_back(static_cast<std::uint8_t>(~b));
    SendFrame(tool, arm, 0);
    WaitMs(tool, kBusArmMs, true);
    if (tool.run.timedOut) return;
    ResetAndReopen(tool, query);
}

} // namespace isp
