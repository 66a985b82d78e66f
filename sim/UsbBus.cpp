/*
 * Presents the simulated devices as a HID library would, listing those on the bus and wiring an
 * opened one to a port through a shared channel.
 */
#include "sim/UsbBus.h"

#include "sim/HidChannel.h"

namespace isp::sim {

UsbDevice& UsbBus::add(std::unique_ptr<UsbDevice> device) {
    devices_.push_back(std::move(device));
    return *devices_.back();
}

void UsbBus::poll() {
    for (auto& d : devices_) d->poll();
}

std::vector<HidDeviceInfo> UsbBus::enumerate(std::uint16_t vendorId) {
    std::vector<HidDeviceInfo> out;
    for (const auto& d : devices_) {
        if (!d->present()) continue;
        HidDeviceInfo info = d->info();
        // Vendor 0 lists the devices of every vendor.
        if (vendorId == 0 || info.vendorId == vendorId) out.push_back(std::move(info));
    }
    return out;
}

std::unique_ptr<HidPort> UsbBus::open(const std::string& path, std::string& whyNot) {
    for (const auto& d : devices_) {
        // The path changes when a device comes back, so a path listed before that matches nothing
        // here.
        if (!d->present() || d->info().path != path) continue;
        // The port and both of the device's callbacks share the channel; the port reaches the
        // device itself by reference, so the bus must outlive it.
        auto channel = std::make_shared<HidChannel>();
        UsbDevice& device = *d;
        device.connect({[channel](Bytes report) { channel->send(std::move(report)); }, [channel] { channel->unplug(); }});
        return std::make_unique<SimHidPort>(channel, device.reportLength(),
                                            [&device](std::span<const std::uint8_t> r) { return device.outputReport(r); });
    }
    whyNot = "The USB device " + path + " is no longer there. Plug it in again.";
    return nullptr;
}

} // namespace isp::sim
