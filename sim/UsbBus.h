#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/HidApi.h"
#include "sim/UsbDevice.h"

namespace isp::sim {

/// The USB bus of simulated devices, as the tool's HID library sees it: enumeration lists the
/// devices on the bus now, opening connects to one of them. Devices are owned by the bus.
class UsbBus final : public HidApi {
public:
    /// Puts a device on the bus; it stays owned here.
    UsbDevice& add(std::unique_ptr<UsbDevice> device);

    /// Runs every device's due work (call it from the host's clock).
    void poll();

    std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId) override;
    std::unique_ptr<HidPort> open(const std::string& path, std::string& whyNot) override;

private:
    std::vector<std::unique_ptr<UsbDevice>> devices_;
};

} // namespace isp::sim
