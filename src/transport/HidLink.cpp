/*
 * Keeps the list of attached USB devices and the one selected device that the tool talks to.
 * service is the periodic entry: it hands queued reports on, then enumerates at intervals and
 * turns the differences into HIDRemoval and HIDArrival calls. choose and HIDArrival both select
 * through open, and forget undoes it. SelectedHidName outlives the selection, which is how a
 * restarted device is recognised.
 */
#include "transport/HidLink.h"

#include <algorithm>

#include "app/Tool.h"
#include "link/FrameKind.h"
#include "link/ReceiveByte.h"
#include "transport/DeviceName.h"
#include "transport/UsbProductRule.h"

namespace isp {
namespace {

bool listedIn(const std::vector<HidDeviceInfo>& devices, const std::string& path) {
    return std::any_of(devices.begin(), devices.end(), [&](const HidDeviceInfo& d) { return d.path == path; });
}

} // namespace

void HidLink::service(Tool& tool) {
    if (api_ == nullptr || !IsUsbDevice(tool)) return;
    // Input comes before the interval check, so reports do not wait for the next enumeration.
    deliverInput(tool);
    const std::uint32_t now = tool.host.tickMs();
    if (lastPollMs_ && now - *lastPollMs_ < kPollIntervalMs) return;
    lastPollMs_ = now;

    std::vector<HidDeviceInfo> present = api_->enumerate(tool.settings.usb.MakerVendorId);
    std::vector<std::string> gone;
    for (const auto& d : present_)
        if (!listedIn(present, d.path)) gone.push_back(d.path);
    std::vector<HidDeviceInfo> arrived;
    for (const auto& d : present)
        if (!listedIn(present_, d.path)) arrived.push_back(d);
    // Without a change the list is left alone, and positions in it keep their meaning.
    if (gone.empty() && arrived.empty()) return;
    present_ = std::move(present);
    for (const auto& path : gone) HIDRemoval(tool, path);
    for (const auto& device : arrived) HIDArrival(tool, device);
    listDevices(tool, present_);
}

std::uint32_t HidLink::msUntilPoll(Tool& tool) const {
    if (api_ == nullptr || !IsUsbDevice(tool)) return Host::kNoDeadline;
    // Nothing has been enumerated yet, so the poll is due now.
    if (!lastPollMs_) return 0;
    const std::uint32_t since = tool.host.tickMs() - *lastPollMs_;
    return since < kPollIntervalMs ? kPollIntervalMs - since : 0;
}

// Rebuilds the list without touching present_, so the next poll still reports arrivals and
// removals against its own earlier state.
void HidLink::HIDChange(Tool& tool) {
    if (api_ == nullptr || !IsUsbDevice(tool)) return;
    listDevices(tool, api_->enumerate(tool.settings.usb.MakerVendorId));
}

void HidLink::listDevices(Tool& tool, const std::vector<HidDeviceInfo>& present) {
    list_.clear();
    for (const auto& device : present) {
        if (!UsbProductAccepted(device.productId, tool.firmware.presence, tool.run.deviceType)) continue;
        list_.push_back({DeviceName(device), device});
    }
    statusText_ = " ";
    if (list_.size() == 1) statusText_ += list_[0].device.product + "  " + list_[0].device.serial;
}

bool HidLink::choose(Tool& tool, std::size_t index) {
    if (!IsUsbDevice(tool) || index >= list_.size()) return false;
    // The old device is closed before the new one opens; if opening fails, nothing is selected,
    // but the old name is kept.
    forget(tool);
    const HidListItem item = list_[index];
    if (!open(tool, item.device)) return false;
    SelectedHidName = item.name;
    return true;
}

void HidLink::forget(Tool& tool) {
    // Cleared before the reset so that the tool keeps no pointer to a destroyed device; a pointer
    // to some other device is left alone.
    if (selected_ && tool.hidDevice == selected_.get()) tool.hidDevice = nullptr;
    selected_.reset();
    selectedPath_.clear();
}

void HidLink::HIDArrival(Tool& tool, const HidDeviceInfo& device) {
    // Matching by name rather than path also finds a device that returns under a different path.
    if (!AwaitingHidReturn || DeviceName(device) != SelectedHidName) return;
    AwaitingHidReturn = false;
    forget(tool);
    open(tool, device);
}

void HidLink::HIDRemoval(Tool& tool, const std::string& path) {
    if (!selected_ || path != selectedPath_) return;
    forget(tool);
    // The wait in progress ends, and with it the run: the device it talks to is gone.
    tool.run.timedOut = true;
    // Reached only while a device is selected: after forget, as in an expected restart, its
    // leaving stops nothing.
    tool.run.stopRequested = true;
}

void HidLink::deliverInput(Tool& tool) {
    if (!selected_) return;
    // A step that released the device through the tool alone has ended the selection.
    if (tool.hidDevice != selected_.get()) {
        forget(tool);
        return;
    }
    // Queued reports go out before the failure check, so what arrived ahead of a failure is still
    // delivered.
    for (const HidReport& report : selected_->takeInput()) HidReportArrived(tool, report.id, report.data);
    // A device that left and came back between two enumerations may show under the same path;
    // its failed read still tells that it was gone.
    if (selected_->readFailed()) HIDRemoval(tool, selectedPath_);
}

bool HidLink::open(Tool& tool, const HidDeviceInfo& device) {
    std::string whyNot;
    auto port = api_->open(device.path, whyNot);
    if (!port) {
        for (std::size_t start = 0; start <= whyNot.size();) {
            // The reason is shown line by line: "a\nb" makes two console lines, and an empty
            // reason one blank line.
            const std::size_t end = std::min(whyNot.find('\n', start), whyNot.size());
            tool.console.AMadd(std::string_view(whyNot).substr(start, end - start));
            start = end + 1;
        }
        return false;
    }
    Host& host = tool.host;
    // This callback runs on the device's read thread, so it does no more than wake the host; the
    // reports are taken in deliverInput.
    selected_ = std::make_unique<OpenHidDevice>(std::move(port), [&host] { host.wake(); });
    selectedPath_ = device.path;
    tool.hidDevice = selected_.get();
    return true;
}

} // namespace isp
