/*
 * Enters the boot loader by sending three requests in turn, at the speed each needs, and listening
 * for the prompt at one fixed speed after each. Sending leaves the port at the prompt speed, which
 * the wait that follows relies on. Under restart entry the requests are skipped.
 */
#include "programming/entry/RotatingRequestsEntry.h"

#include "link/session/SendFrame.h"
#include "programming/entry/WaitForPrompt.h"
#include "programming/run/Tool.h"
#include "programming/speed/LineSpeed.h"

namespace isp {
namespace {

using Constant = EntryConstants::Bytes EntryConstants::*;

constexpr std::uint16_t kPromptDivisor = bps(19200);
constexpr unsigned kAttempts = 12;
constexpr std::uint32_t kFirstWaitMs = 1800;
constexpr std::uint32_t kWaitGrowthMs = 400;
constexpr std::uint32_t kWaitEndsBelowMs = 200;

struct Request {
    std::uint16_t divisor;
    Constant bytes;
};

// The firmware may listen at either speed; its boot loader always prompts at 19200.
constexpr Request kRequests[] = {
    {bps(19200), &EntryConstants::request135a},
    {bps(115200), &EntryConstants::request135b},
    {bps(115200), &EntryConstants::request135c},
};

void send(Tool& tool, const Request& request) {
    tool.serial.RSinit(request.divisor, 'N');
    tool.serial.RSclear(60);
    SendFrame(tool, tool.settings.entry.*request.bytes, 50);
    // A request at 19200 bit/s already has the port at the prompt speed. After the others the port
    // is reopened, but only once the pause has let the request go out at its own speed.
    if (request.divisor == kPromptDivisor) return;
    tool.host.sleepMs(125);
    tool.serial.RSinit(kPromptDivisor, 'N');
    tool.serial.RSclear(60);
}

} // namespace

EntryOutcome RotatingRequestsEntry(Tool& tool) {
    RunState& run = tool.run;
    if (run.entry.restartEntry) {
        tool.serial.RSinit(kPromptDivisor, 'N');
        WaitForPrompt(tool, 0);
        return run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::Entered;
    }
    for (unsigned k = 0; k < kAttempts; ++k) {
        send(tool, kRequests[k % 3]);
        // Integer division keeps the wait the same for a whole round of three: 1800 ms for k = 0
        // to 2, 2200 for 3 to 5, 2600 for 6 to 8 and 3000 for 9 to 11.
        const std::uint32_t limit = kFirstWaitMs + (k / 3) * kWaitGrowthMs;
        if (ReceivePrompt(tool, limit, kWaitEndsBelowMs).prompted) {
            PumpFor(tool, 60);
            return run.timedOut ? EntryOutcome::TimedOut : EntryOutcome::Entered;
        }
        // The flag is not cleared between attempts. An ordinary miss ends the wait while nearly
        // 200 ms are left on the countdown, so it does not depend on the flag, and a set flag ends
        // the entry.
        if (run.timedOut) return EntryOutcome::TimedOut;
    }
    return EntryOutcome::EndRun;
}

} // namespace isp
