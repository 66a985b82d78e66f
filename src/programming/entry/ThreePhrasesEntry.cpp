/*
 * Tries a short list of phrases, chosen by device type, until the boot loader prompts. An attempt
 * sends the preamble, then the phrase with its speed word, drains the line and waits for the
 * prompt. Under restart entry the list is not used.
 */
#include "programming/entry/ThreePhrasesEntry.h"

#include <span>

#include "link/session/SendFrame.h"
#include "link/session/WakeSequence.h"
#include "programming/entry/WaitForPrompt.h"
#include "programming/run/Tool.h"
#include "programming/speed/LineSpeed.h"
#include "programming/speed/SpeedWord.h"

namespace isp {
namespace {

using Constant = EntryConstants::Bytes EntryConstants::*;

constexpr std::uint16_t kWord = 0xFFB2;
constexpr std::uint32_t kPromptLimitMs = 1200;

struct Attempt {
    Constant phrase;
    bool reopen; ///< the port is opened afresh at 4800 bit/s first
};

// Older firmware of type 19 knows another phrase, the oldest only that of type 9.
constexpr Attempt kType19[] = {
    {&EntryConstants::phrase19, true}, {&EntryConstants::phrase19Second, false}, {&EntryConstants::phrase9, true}};
constexpr Attempt kType56[] = {{&EntryConstants::phrase56, true}};
constexpr Attempt kType104[] = {{&EntryConstants::phrase104, true}};

// Any type other than 19 and 56 gets the list of type 104, so a new type needs its own line here.
std::span<const Attempt> attemptsOf(std::uint16_t type) {
    if (type == 19) return kType19;
    if (type == 56) return kType56;
    return kType104;
}

} // namespace

EntryOutcome ThreePhrasesEntry(Tool& tool) {
    RunState& run = tool.run;
    if (run.entry.restartEntry) {
        tool.serial.RSinit(bps(9600), 'N');
        WaitForPrompt(tool, 0);
        return run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::Entered;
    }
    for (const Attempt& attempt : attemptsOf(run.deviceType)) {
        // An expired wait of the previous phrase must not cut this one short.
        run.timedOut = false;
        if (attempt.reopen) tool.serial.RSinit(bps(4800), 'N');
        tool.serial.RSclear(100);
        WakeSequence(tool);
        SendFrame(tool, WithSpeedWord(tool, tool.settings.entry.*attempt.phrase, kWord), 200);
        tool.serial.RSclear(50);
        // The line has just been drained, so the wait that does not clear it again is used.
        if (ReceivePrompt(tool, kPromptLimitMs).prompted) return EntryOutcome::Entered;
        if (run.stopRequested) break;
    }
    // A stop and a list tried to its end give the same outcome.
    return EntryOutcome::TimedOut;
}

} // namespace isp
