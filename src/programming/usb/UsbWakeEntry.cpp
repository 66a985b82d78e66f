/*
 * Restarts a USB device's firmware into its boot loader. Each attempt asks for the ISP version
 * first, so a loader that is already up is never sent a wake request; otherwise the request from
 * the type table goes out and the device is followed off the bus and back. The next attempt's
 * version query then tells whether the restart worked.
 */
#include "programming/usb/UsbWakeEntry.h"

#include "link/session/SendCommand.h"
#include "programming/checks/ReadIspVersion.h"
#include "programming/run/Tool.h"
#include "programming/usb/UsbWaits.h"

namespace isp {
namespace {

struct WakeRow {
    std::uint16_t type;
    // A pointer to member: the table names the setting, and its bytes are read from the entry
    // constants passed in at lookup.
    std::vector<std::uint8_t> EntryConstants::*request;
};

constexpr WakeRow kWakes[] = {
    {41, &EntryConstants::usbWake41},   {105, &EntryConstants::usbWake105}, {165, &EntryConstants::usbWake165},
    {141, &EntryConstants::usbWake141}, {142, &EntryConstants::usbWake142}, {262, &EntryConstants::usbWake262},
    {131, &EntryConstants::usbWake131}, {144, &EntryConstants::usbWake144}, {154, &EntryConstants::usbWake154},
    {191, &EntryConstants::usbWake191},
};

constexpr unsigned kAttempts = 3;
constexpr std::uint32_t kReadyWithinMs = 600;
constexpr std::uint32_t kSettleMs = 500;
constexpr std::uint32_t kBackWithinMs = 14700;
constexpr std::string_view kReady = "ISP-Ready";

} // namespace

const std::vector<std::uint8_t>* UsbWakeRequest(const EntryConstants& entry, std::uint16_t type) {
    // The result points into `entry` and is good only as long as that object lives.
    for (const WakeRow& row : kWakes)
        if (row.type == type) return &(entry.*row.request);
    return nullptr;
}

EntryOutcome UsbWakeEntry(Tool& tool) {
    RunState& run = tool.run;
    const std::vector<std::uint8_t>* wake = UsbWakeRequest(tool.settings.entry, run.deviceType);
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        IspVersionReply reply;
        if (ReadIspVersion(tool, reply)) {
            tool.console.AMstatus("ok", 4, AttrNormal);
            return EntryOutcome::Entered;
        }
        if (run.timedOut) return EntryOutcome::TimedOut;
        if (wake != nullptr) SendCommand(tool, *wake, 0);
        // Whether it said so or not, the firmware may be restarting by now.
        AwaitReplyText(tool, kReady, kReadyWithinMs);
        if (run.timedOut) return EntryOutcome::TimedOut;
        tool.host.sleepMs(kSettleMs);
        // A device that stays away ends the entry here; no further attempt is made.
        if (!AwaitUsbReturn(tool, kBackWithinMs)) return EntryOutcome::TimedOut;
        tool.host.sleepMs(kSettleMs);
    }
    // Running out of attempts is no stop in itself, so the flag is set to leave the run in the
    // same state as the other failures.
    run.timedOut = true;
    return EntryOutcome::TimedOut;
}

} // namespace isp
