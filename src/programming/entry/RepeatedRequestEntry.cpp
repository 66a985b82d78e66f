/*
 * Brings a device into its boot loader by repeating a request until the prompt comes. A device
 * type found in the cycle table is tried at changing speeds; other types get one request at one
 * speed with growing waits. An attempt clears the time-out flag, opens the port, sends and then
 * waits, in that order. Under restart entry nothing is sent and the prompt alone is awaited.
 */
#include "programming/entry/RepeatedRequestEntry.h"

#include <array>

#include "link/session/SendFrame.h"
#include "link/session/WakeSequence.h"
#include "programming/entry/WaitForPrompt.h"
#include "programming/run/Tool.h"
#include "programming/speed/LineSpeed.h"
#include "programming/speed/SpeedWord.h"

namespace isp {
namespace {

using Constant = EntryConstants::Bytes EntryConstants::*;

struct Speed {
    std::uint16_t divisor;
    std::uint16_t word; ///< tells the boot loader to stay at that speed
};

/// Types 254 and 255: the phrase, and the speeds cycled through from `first` on.
struct Cycle {
    std::uint16_t type;
    Constant phrase;
    std::uint16_t restartDivisor;
    std::array<Speed, 3> speeds;
    unsigned first; ///< index of the speed tried first
};

// A word belongs to its type as well as to its speed: 9600 bit/s goes with FFB2 for type 254 but
// with FFD9 for 255, so the rows cannot share one list of speeds.
constexpr Cycle kCycles[] = {
    {254, &EntryConstants::phrase254, bps(19200),
     {{{bps(4800), 0xFF64}, {bps(9600), 0xFFB2}, {bps(19200), 0xFFD9}}}, 0},
    {255, &EntryConstants::phrase255, bps(9600),
     {{{bps(4800), 0xFFB2}, {bps(9600), 0xFFD9}, {bps(19200), 0xFFEC}}}, 1},
};
constexpr unsigned kCycleAttempts = 6;
constexpr std::uint32_t kCyclePromptMs = 1200;

constexpr std::uint16_t kRequestDivisor = bps(57600);
constexpr unsigned kRequestAttempts = 4;
constexpr std::uint32_t kFirstWaitMs = 1800;
constexpr std::uint32_t kWaitGrowthMs = 600;

EntryOutcome promptOnly(Tool& tool, std::uint16_t divisor) {
    tool.serial.RSinit(divisor, 'N');
    WaitForPrompt(tool, 0);
    return tool.run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::Entered;
}

EntryOutcome repeatRequest(Tool& tool) {
    RunState& run = tool.run;
    if (run.entry.restartEntry) return promptOnly(tool, kRequestDivisor);
    for (unsigned k = 0; k < kRequestAttempts; ++k) {
        // Left set from an earlier wait, the flag would end this one before a single byte is read.
        run.timedOut = false;
        tool.serial.RSinit(kRequestDivisor, 'N');
        tool.serial.RSclear(60);
        SendFrame(tool, tool.settings.entry.request240, 0);
        if (ReceivePrompt(tool, kFirstWaitMs + k * kWaitGrowthMs).prompted) {
            PumpFor(tool, 60);
            return run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::Entered;
        }
        // A stop is told apart from silence: it gives TimedOut, while four unanswered requests
        // give EndRun.
        if (run.stopRequested) return EntryOutcome::TimedOut;
    }
    return EntryOutcome::EndRun;
}

EntryOutcome cycleSpeeds(Tool& tool, const Cycle& cycle) {
    RunState& run = tool.run;
    if (run.entry.restartEntry) return promptOnly(tool, cycle.restartDivisor);
    for (unsigned k = 0; k < kCycleAttempts; ++k) {
        run.timedOut = false;
        // Type 255 starts at index 1, so its six attempts run at 9600, 19200 and 4800 bit/s and
        // then through the same three again.
        const Speed& speed = cycle.speeds[(cycle.first + k) % cycle.speeds.size()];
        tool.serial.RSinit(speed.divisor, 'N');
        tool.serial.RSclear(100);
        WakeSequence(tool);
        SendFrame(tool, WithSpeedWord(tool, tool.settings.entry.*cycle.phrase, speed.word), 0);
        if (WaitForPrompt(tool, kCyclePromptMs).prompted) return EntryOutcome::Entered;
        if (run.stopRequested) break;
    }
    // Reached after a stop as well as after six misses; this path does not return EndRun.
    return EntryOutcome::TimedOut;
}

} // namespace

EntryOutcome RepeatedRequestEntry(Tool& tool) {
    for (const Cycle& cycle : kCycles)
        if (cycle.type == tool.run.deviceType) return cycleSpeeds(tool, cycle);
    return repeatRequest(tool);
}

} // namespace isp
