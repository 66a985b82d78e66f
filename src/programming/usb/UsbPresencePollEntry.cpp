/*
 * Finds a module behind a USB keypad by polling it. UsbPresencePollEntry sends the status request
 * and then asks for the ISP version, up to three times and more than three seconds apart, and
 * leaves the loader when no poll is answered. PollModuleStatus uses the same status request but
 * collects the raw reply to a one-byte question.
 */
#include "programming/usb/UsbPresencePollEntry.h"

#include <array>

#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendCommand.h"
#include "link/session/WaitMs.h"
#include "programming/checks/ReadIspVersion.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

// The keypad's own status request, forwarded to the module behind it (E1): plain, not a packet.
constexpr std::array<std::uint8_t, 7> kStatusRequest = {0xE1, 0x00, 0x00, 0x00, 0x01, 0x00, 0xBA};
constexpr std::array<std::uint8_t, 1> kAsk = {'Y'};
constexpr std::uint32_t kListenMs = 125;
constexpr std::uint32_t kPollEveryMs = 3000;
constexpr std::uint32_t kCountdownMs = 32000;
constexpr unsigned kPolls = 3;
constexpr unsigned kOneReply = 1;
constexpr unsigned kTwoRequests = 2;

// The request itself goes out plain; packet mode is on afterwards whatever it was before, ready
// for the exchange that follows.
void sendStatusRequest(Tool& tool) {
    tool.run.hidPacketMode = false;
    SendCommand(tool, kStatusRequest, 0);
    tool.run.hidPacketMode = true;
    WaitMs(tool, kListenMs, true);
}

} // namespace

std::vector<std::uint8_t> PollModuleStatus(Tool& tool) {
    sendStatusRequest(tool);
    SendCommand(tool, kAsk, 0);
    std::vector<std::uint8_t> reply;
    const std::uint32_t start = tool.host.tickMs();
    // The listening window is 125 ms in total, so each pump waits just for the rest: 85 ms once 40
    // have passed.
    for (std::uint32_t passed = 0; !tool.run.timedOut && passed < kListenMs; passed = tool.host.tickMs() - start) {
        Pump(tool, Wake::after(kListenMs - passed));
        std::uint8_t b = 0;
        while (ReceiveByte(tool, b)) reply.push_back(b);
    }
    // A stop drops a partial reply, so the caller gets an empty one, as after silence.
    if (tool.run.timedOut) reply.clear();
    return reply;
}

EntryOutcome UsbPresencePollEntry(Tool& tool) {
    RunState& run = tool.run;
    unsigned polls = 0;
    // Dated 3001 ms back, so the first poll is due at once.
    std::uint32_t lastPoll = tool.host.tickMs() - kPollEveryMs - 1;
    for (;;) {
        // Reloaded at the start of each round, so earlier rounds do not use it up.
        run.timeoutMs = kCountdownMs;
        const std::uint32_t sincePoll = tool.host.tickMs() - lastPoll;
        // The one extra millisecond gets past the strict comparison below: 1000 ms after a poll
        // this waits up to 2001 ms.
        Pump(tool, Wake::after(sincePoll <= kPollEveryMs ? kPollEveryMs + 1 - sincePoll : 0));
        if (run.timedOut) return EntryOutcome::TimedOut;
        if (tool.host.tickMs() - lastPoll <= kPollEveryMs) continue;
        lastPoll = tool.host.tickMs();
        sendStatusRequest(tool);
        IspVersionReply reply;
        const bool answered = ReadIspVersion(tool, reply, 0, kOneReply, kTwoRequests);
        if (run.timedOut) return EntryOutcome::TimedOut;
        if (answered) {
            tool.console.AMstatus("ok", 4, AttrNormal);
            return EntryOutcome::Entered;
        }
        if (++polls == kPolls) {
            tool.console.AMstatus("not found", 4, AttrNormal);
            run.hidPacketMode = false;
            return EntryOutcome::LeaveLoader;
        }
    }
}

} // namespace isp
