#include "programming/usb/SelectUsbDevice.h"

#include <string>
#include <vector>

#include "devices/DeviceTable.h"
#include "link/session/Pump.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

constexpr unsigned kLeavingPolls = 250;
constexpr std::uint32_t kLeavingPollMs = 50;
constexpr std::uint32_t kWaitEndsBelowMs = 200;

std::vector<std::string> listedNames(const HidLink& hid) {
    std::vector<std::string> names;
    for (const HidListItem& item : hid.LBhiddevs()) names.push_back(item.name);
    return names;
}

/// The old device should leave the bus on its own once its update is done.
void watchLeaving(Tool& tool) {
    tool.console.AMadd("Waiting for USB self down");
    // Its own count bounds this wait. The countdown left armed by the last exchange would run
    // out meanwhile and fail the wait for the device's return before it began.
    tool.run.timeoutMs = 0;
    for (unsigned i = 0; i < kLeavingPolls && !tool.hidLink.LBhiddevs().empty(); ++i) {
        tool.host.sleepMs(kLeavingPollMs);
        Pump(tool, Wake::atOnce());
    }
    if (tool.hidLink.LBhiddevs().empty()) tool.console.AMstatus("ok", 4, AttrNormal);
    else tool.console.AMstatus("error", 4, AttrBoldRed); // the run goes on: the next wait decides
}

/// Waits until one device is listed or the operator picked one; false on a stop or when a
/// limited wait ran out.
bool awaitDevice(Tool& tool, bool selfFinish) {
    RunState& run = tool.run;
    HidLink& hid = tool.hidLink;
    std::vector<std::string> shown;
    if (!hid.LBhiddevs().empty()) {
        tool.console.AMadd("Select USB device");
        shown = listedNames(hid);
        tool.op.showUsbList(shown);
    } else {
        tool.console.AMadd(selfFinish ? "Waiting for end of programming" : "Plug the USB cable");
    }
    const std::uint32_t limit = selfFinish ? deviceTraits(run.deviceType).usbReturnMs : 0;
    tool.marks.progressTotal = limit;
    run.timeoutMs = limit;
    // Devices come and go at the USB link's own pace; picks are operator events.
    const Wake wake = selfFinish ? Wake::countdownBelow(kWaitEndsBelowMs).orAfter(progressStepMs(limit)) : Wake::onEvent();

    bool picked = false;
    for (;;) {
        if (selfFinish)
            tool.console.AMprogress(static_cast<std::int32_t>(limit - run.timeoutMs), static_cast<std::int32_t>(limit), 1);
        Pump(tool, wake);
        if (std::vector<std::string> now = listedNames(hid); now != shown && (!shown.empty() || now.size() > 1)) {
            // Several plugged in while none was there: only the operator can say which.
            if (shown.empty()) tool.console.AMadd("Select USB device");
            shown = std::move(now);
            tool.op.showUsbList(shown);
        }
        if (const auto pick = tool.op.takeUsbPick()) picked = hid.choose(tool, *pick);
        if (picked || hid.LBhiddevs().size() == 1 || run.timedOut) break;
        if (selfFinish && run.timeoutMs < kWaitEndsBelowMs) break;
    }
    tool.op.hideUsbList();
    if (run.timedOut || (selfFinish && run.timeoutMs < kWaitEndsBelowMs)) return false;
    tool.console.AMstatus("ok", 4, AttrNormal);
    return true;
}

} // namespace

bool SelectUsbDevice(Tool& tool) {
    RunState& run = tool.run;
    HidLink& hid = tool.hidLink;
    const DeviceTraits& traits = deviceTraits(run.deviceType);
    // The list as it stands now, for the firmware in memory.
    hid.HIDChange(tool);
    if (hid.LBhiddevs().size() == 1 && run.pass.secondPass && traits.watchedLeaving) watchLeaving(tool);
    hid.forget(tool);
    if (hid.LBhiddevs().size() != 1) {
        // The second pass waits here for a device that comes back as a new one.
        const bool selfFinish = run.pass.secondPass && traits.usbReturnMs != 0;
        if (!awaitDevice(tool, selfFinish)) return false;
    }
    if (hid.selected()) return true;
    // A device that cannot be opened says why on the console; the run cannot go on without it.
    return hid.LBhiddevs().size() == 1 && hid.choose(tool, 0);
}

} // namespace isp
