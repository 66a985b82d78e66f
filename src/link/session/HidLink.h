#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HidApi.h"
#include "transport/OpenHidDevice.h"

namespace isp {

struct LinkSession;

/// One line of the USB device list: the name shown and the device it stands for.
struct HidListItem {
    std::string name;
    HidDeviceInfo device;
};

/// The USB HID link: lists the maker's devices, opens the one chosen as `session.hidDevice`,
/// hands its input reports to the receive path and follows it when it leaves the bus and comes
/// back. Platforms without device notifications are served by comparing enumerations: the
/// pump calls `service` and the link enumerates at most `kPollIntervalMs` apart.
///
/// Every handler does nothing while the current device is not reached over USB.
class HidLink {
public:
    static constexpr std::uint32_t kPollIntervalMs = 250;

    HidLink() = default;
    HidLink(const HidLink&) = delete;
    HidLink& operator=(const HidLink&) = delete;

    /// The platform's HID library; none: no USB devices at all. Not owned.
    void attach(HidApi* api) { api_ = api; }

    /// Run from the host's event pump: delivers the input that came from the selected device,
    /// then, when the poll interval has passed, enumerates and acts on arrivals and removals.
    void service(LinkSession& session);

    /// Milliseconds until `service` has devices to compare again; Host::kNoDeadline while the
    /// link has nothing to watch. Input reports need no deadline: they wake the host.
    [[nodiscard]] std::uint32_t msUntilPoll(LinkSession& session) const;

    /// Builds the device list afresh from the present devices of the maker that the loaded
    /// firmware fits, and the status-bar text that goes with it.
    void HIDChange(LinkSession& session);

    /// Makes the listed device at `index` the selected one (double click or Enter on the list):
    /// opens it as `session.hidDevice` and remembers its name. False when there is no such item
    /// or the device cannot be opened (the console then says why).
    bool choose(LinkSession& session, std::size_t index);

    /// Closes the selected device and forgets it; its input is no longer collected.
    void forget(LinkSession& session);

    /// The device list, in enumeration order.
    [[nodiscard]] const std::vector<HidListItem>& LBhiddevs() const { return list_; }

    /// The connection panel of the status bar: " " and the product and serial number when
    /// exactly one device is listed, else " ".
    [[nodiscard]] const std::string& statusText() const { return statusText_; }

    /// The connection panel shows nothing (the device it named is going away).
    void blankStatus() { statusText_ = " "; }

    /// Whether a device is selected and open.
    [[nodiscard]] bool selected() const { return selected_ != nullptr; }

    /// The name of the selected device, kept to find it again after its restart.
    std::string SelectedHidName;
    /// The selected device is expected to leave the bus; the next device to arrive under
    /// `SelectedHidName` becomes the selected one.
    bool AwaitingHidReturn = false;

private:
    void HIDArrival(LinkSession& session, const HidDeviceInfo& device);
    void HIDRemoval(LinkSession& session, const std::string& path);
    void listDevices(LinkSession& session, const std::vector<HidDeviceInfo>& present);
    void deliverInput(LinkSession& session);
    bool open(LinkSession& session, const HidDeviceInfo& device);

    HidApi* api_ = nullptr;
    std::vector<HidListItem> list_;
    std::string statusText_ = " ";
    std::unique_ptr<OpenHidDevice> selected_;
    std::string selectedPath_;
    std::vector<HidDeviceInfo> present_; ///< the last enumeration, to compare the next with
    std::optional<std::uint32_t> lastPollMs_;
};

} // namespace isp
