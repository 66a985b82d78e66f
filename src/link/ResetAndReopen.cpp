#include "link/ResetAndReopen.h"

#include "app/Tool.h"
#include "link/Pump.h"
#include "link/SendFrame.h"
#include "link/WaitMs.h"

namespace isp {
namespace {

constexpr std::uint32_t kLimitMs = 24000;
constexpr int kSettlePumps = 3;
constexpr std::uint32_t kSettleSleepMs = 200;
constexpr std::uint32_t kBetweenTriesMs = 350;
constexpr int kInARow = 4;

/// A pause that counts against the reopen limit. WaitMs raises a countdown below its own
/// length, which alone would keep the limit from ever running out.
void pause(Tool& tool) {
    RunState& run = tool.run;
    const std::uint32_t left = run.timeoutMs;
    WaitMs(tool, kBetweenTriesMs, false);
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
bool reopenUntil(Tool& tool, bool wanted) {
    RunState& run = tool.run;
    int inARow = 0;
    while (inARow < kInARow) {
        tool.console.AMprogress(static_cast<std::int32_t>(kLimitMs - run.timeoutMs), kLimitMs, 1);
        Pump(tool, Wake::atOnce());
        if (run.timedOut) return false;
        tool.serial.RSdone();
        pause(tool);
        if (run.timedOut) return false;
        inARow = tool.serial.RSinit(1, 'N') == wanted ? inARow + 1 : 0;
        pause(tool);
    }
    return true;
}

} // namespace

void ResetAndReopen(Tool& tool, std::span<const std::uint8_t> phrase) {
    RunState& run = tool.run;
    run.timeoutMs = kLimitMs;
    SendFrame(tool, phrase, 0);
    for (int i = 0; i < kSettlePumps; ++i) {
        Pump(tool, Wake::atOnce());
        if (run.timedOut) return;
        tool.host.sleepMs(kSettleSleepMs);
    }
    run.timeoutMs = kLimitMs;
    if (reopenUntil(tool, false)) reopenUntil(tool, true);
}

} // namespace isp
