/*
 * Tracks USB HID devices by comparing each enumeration with the previous one, and keeps at most
 * one of them open. `service` first delivers pending reports, then at most every 250 ms works out
 * which paths went and came, handles those and rebuilds the list. The open device is owned here,
 * while `session.hidDevice` is a plain pointer to it that other code can clear; the two are
 * compared before input is delivered. Losing the selected device stops the run, unless the
 * selection was given up beforehand.
 */
#include "link/session/HidLink.h"

#include <algorithm>

#include "link/FrameKind.h"
#include "link/session/LinkSession.h"
#include "link/session/MappedType.h"
#include "link/session/ReceiveByte.h"
#include "transport/DeviceName.h"
#include "transport/UsbProductRule.h"

namespace isp {
namespace {

bool listedIn(const std::vector<HidDeviceInfo>& devices, const std::string& path) {
    return std::any_of(devices.begin(), devices.end(), [&](const HidDeviceInfo& d) { return d.path == path; });
}

} // namespace

void HidLink::service(LinkSession& session) {
    if (api_ == nullptr || !IsUsbDevice(session)) return;
    deliverInput(session);
    const std::uint32_t now = session.host.tickMs();
    // Without an earlier poll the first call enumerates at once.
    if (lastPollMs_ && now - *lastPollMs_ < kPollIntervalMs) return;
    lastPollMs_ = now;

    std::vector<HidDeviceInfo> present = api_->enumerate(session.settings.usb.MakerVendorId);
    std::vector<std::string> gone;
    for (const auto& d : present_)
        if (!listedIn(present, d.path)) gone.push_back(d.path);
    std::vector<HidDeviceInfo> arrived;
    for (const auto& d : present)
        if (!listedIn(present_, d.path)) arrived.push_back(d);
    if (gone.empty() && arrived.empty()) return;
    present_ = std::move(present);
    // Removals go first, so a vanished selection is closed before an arrival can be opened in its
    // place.
    for (const auto& path : gone) HIDRemoval(session, path);
    for (const auto& device : arrived) HIDArrival(session, device);
    listDevices(session, present_);
}

std::uint32_t HidLink::msUntilPoll(LinkSession& session) const {
    if (api_ == nullptr || !IsUsbDevice(session)) return Host::kNoDeadline;
    if (!lastPollMs_) return 0;
    const std::uint32_t since = session.host.tickMs() - *lastPollMs_;
    // A poll 180 ms ago leaves 70 ms to sleep; an overdue one gives 0.
    return since < kPollIntervalMs ? kPollIntervalMs - since : 0;
}

void HidLink::HIDChange(LinkSession& session) {
    if (api_ == nullptr || !IsUsbDevice(session)) return;
    listDevices(session, api_->enumerate(session.settings.usb.MakerVendorId));
}

void HidLink::listDevices(LinkSession& session, const std::vector<HidDeviceInfo>& present) {
    list_.clear();
    for (const auto& device : present) {
        // Only the visible list is filtered; `present_` keeps every enumerated device, so arrivals
        // and removals are noticed for unlisted ones too.
        if (!UsbProductAccepted(device.productId, session.firmware.presence, session.run.deviceType)) continue;
        list_.push_back({DeviceName(device), device});
    }
    statusText_ = " ";
    if (list_.size() == 1) statusText_ += list_[0].device.product + "  " + list_[0].device.serial;
}

bool HidLink::choose(LinkSession& session, std::size_t index) {
    if (!IsUsbDevice(session) || index >= list_.size()) return false;
    // The old selection is closed before the new one is opened, so a failed open leaves nothing
    // selected, though `SelectedHidName` keeps its former value.
    forget(session);
    const HidListItem item = list_[index];
    if (!open(session, item.device)) return false;
    SelectedHidName = item.name;
    return true;
}

void HidLink::forget(LinkSession& session) {
    // The session's pointer is cleared before the object is destroyed, and only if it still points
    // to this device.
    if (selected_ && session.hidDevice == selected_.get()) session.hidDevice = nullptr;
    selected_.reset();
    selectedPath_.clear();
}

void HidLink::HIDArrival(LinkSession& session, const HidDeviceInfo& device) {
    // The match is by name, since a returning device may show under another path. The flag is
    // cleared before the open, so a failed open is not tried again on a later arrival.
    if (!AwaitingHidReturn || DeviceName(device) != SelectedHidName) return;
    AwaitingHidReturn = false;
    forget(session);
    open(session, device);
}

// `path` may refer to `selectedPath_` itself, which `forget` empties, so it must not be used after
// that call.
void HidLink::HIDRemoval(LinkSession& session, const std::string& path) {
    if (!selected_ || path != selectedPath_) return;
    forget(session);
    // The wait in progress ends, and with it the run: the device it talks to is gone.
    session.run.timedOut = true;
    session.run.stopRequested = true;
}

void HidLink::deliverInput(LinkSession& session) {
    if (!selected_) return;
    // A step that released the device through the tool alone has ended the selection.
    if (session.hidDevice != selected_.get()) {
        forget(session);
        return;
    }
    // Reports already collected are handed on before the read failure is looked at, so the last
    // input ahead of a disconnect still arrives.
    for (const HidReport& report : selected_->takeInput()) HidReportArrived(session, report.id, report.data);
    // A device that left and came back between two enumerations may show under the same path;
    // its failed read still tells that it was gone.
    if (selected_->readFailed()) HIDRemoval(session, selectedPath_);
}

bool HidLink::open(LinkSession& session, const HidDeviceInfo& device) {
    std::string whyNot;
    auto port = api_->open(device.path, whyNot);
    if (!port) {
        // Gives each line of the reason its own console line: "a\nb" prints "a" and then "b", and
        // an empty reason prints one empty line.
        for (std::size_t start = 0; start <= whyNot.size();) {
            const std::size_t end = std::min(whyNot.find('\n', start), whyNot.size());
            session.console.AMadd(std::string_view(whyNot).substr(start, end - start));
            start = end + 1;
        }
        return false;
    }
    Host& host = session.host;
    // The callback wakes the host so that a sleeping pass picks up new input; it holds a
    // reference, so the host must outlive the open device.
    selected_ = std::make_unique<OpenHidDevice>(std::move(port), [&host] { host.wake(); });
    selectedPath_ = device.path;
    session.hidDevice = selected_.get();
    return true;
}

} // namespace isp
