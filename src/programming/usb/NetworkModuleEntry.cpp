/*
 * Brings a network module into its boot loader in two phases. wakeFirmware first talks to whatever
 * is running and, when that announces a restart, follows the device back onto the bus. The loader
 * phase then alternates a version query in packet mode with plain wake and start requests. Both
 * phases tell a stop from mere silence by run.timedOut: a stop ends the entry at once, silence
 * leads on to the next request.
 */
#include "programming/usb/NetworkModuleEntry.h"

#include "link/session/SendCommand.h"
#include "programming/checks/ReadIspVersion.h"
#include "programming/run/Tool.h"
#include "programming/usb/UsbWaits.h"
#include "programming/usb/UsbWakeEntry.h"

namespace isp {
namespace {

constexpr std::uint32_t kFirstSleepMs = 500;
constexpr std::uint32_t kBetweenPhasesMs = 1300;
constexpr unsigned kFirmwareAttempts = 4;
constexpr unsigned kLoaderAttempts = 16;
// One bar covers both phases: steps 0 to 3 for the firmware attempts, 4 to 19 for the loader
// attempts. It has to change with either count.
constexpr std::int32_t kProgressSteps = 20;
constexpr std::uint32_t kReplyWithinMs = 600;
constexpr std::uint32_t kBackWithinMs = 12200;
constexpr std::string_view kLoaderUp = "ISP";
constexpr std::string_view kReady = "ISP-Ready";
constexpr std::string_view kPrompt = "?";

/// How long the boot loader gets to answer the wake and the start request in attempt `n`
/// (from 1): two short attempts, two long ones, and so on; longer still from the ninth.
struct Limits {
    std::uint32_t promptMs;
    std::uint32_t readyMs;
};
Limits limitsOf(unsigned n) {
    // Attempts 1, 2, 5 and 6 are short, 3, 4, 7 and 8 long; attempt 9 is short again but gets 4400
    // and 6200 ms.
    const bool shortPair = (n - 1) % 4 < 2;
    const std::uint32_t extra = n >= 9 ? 2000 : 0;
    return shortPair ? Limits{2400 + extra, 4200 + extra} : Limits{5400 + extra, 7200 + extra};
}

void progress(Tool& tool, unsigned step) {
    tool.console.AMprogress(static_cast<std::int32_t>(step), kProgressSteps, 1);
}

/// The running firmware: false on a stop or when the woken module did not come back.
bool wakeFirmware(Tool& tool) {
    RunState& run = tool.run;
    const std::vector<std::uint8_t>* wake = UsbWakeRequest(tool.settings.entry, run.deviceType);
    for (unsigned i = 0; i < kFirmwareAttempts; ++i) {
        progress(tool, i);
        SendCommand(tool, {}, 0);
        if (AwaitReplyText(tool, kLoaderUp, kReplyWithinMs)) return true;
        if (run.timedOut) return false;
        if (wake != nullptr) SendCommand(tool, *wake, 0);
        if (AwaitReplyText(tool, kReady, kReplyWithinMs)) return AwaitUsbReturn(tool, kBackWithinMs);
        if (run.timedOut) return false;
    }
    // Silence is no failure here: the loader phase still gets its chance.
    return true;
}

} // namespace

EntryOutcome NetworkModuleEntry(Tool& tool) {
    RunState& run = tool.run;
    const EntryConstants& entry = tool.settings.entry;
    tool.host.sleepMs(kFirstSleepMs);
    if (!wakeFirmware(tool)) return EntryOutcome::TimedOut;
    tool.host.sleepMs(kBetweenPhasesMs);
    for (unsigned n = 1; n <= kLoaderAttempts; ++n) {
        progress(tool, kFirmwareAttempts + n - 1);
        // Only the version query runs in packet mode; the mode stays on after success and is
        // switched off again before the plain requests.
        run.hidPacketMode = true;
        IspVersionReply reply;
        if (ReadIspVersion(tool, reply)) {
            tool.console.AMstatus("ok", 4, AttrNormal);
            return EntryOutcome::Entered;
        }
        if (run.timedOut) return EntryOutcome::TimedOut;
        run.hidPacketMode = false;
        const Limits limits = limitsOf(n);
        SendCommand(tool, entry.usbNetworkWake, 0);
        AwaitReplyText(tool, kPrompt, limits.promptMs);
        if (run.timedOut) return EntryOutcome::TimedOut;
        SendCommand(tool, entry.startRequest, 0);
        AwaitReplyText(tool, kReady, limits.readyMs);
        if (run.timedOut) return EntryOutcome::TimedOut;
    }
    // Set by hand, because the last wait can run out without a stop.
    run.timedOut = true;
    return EntryOutcome::TimedOut;
}

} // namespace isp
