#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/HidApi.h"

namespace isp {

/// The HID library of a simulated USB bus: talks to `isp-devsim --usb` over the local socket at
/// `socketPath`, so the real program can be run against simulated devices. Chosen by the
/// setting `[usb] backend = "sim:PATH"`. Without the simulator there the bus is empty.
class SimHidBackend final : public HidApi {
public:
    explicit SimHidBackend(std::string socketPath) : socketPath_(std::move(socketPath)) {}

    std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId) override;
    std::unique_ptr<HidPort> open(const std::string& path, std::string& whyNot) override;

private:
    std::string socketPath_;
};

} // namespace isp
