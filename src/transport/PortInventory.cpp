/*
 * Reports the serial ports and USB HID devices of the machine, each with the reason it cannot be
 * used, if one is known. Serial names are collected, sorted and resolved to devices, and the
 * backend is asked about access; HID devices are judged by trying to open them.
 */
#include "transport/PortInventory.h"

#include <algorithm>

#include "transport/PortListRules.h"

namespace isp {

std::vector<ListedSerialPort> ListSerialPorts(SerialBackend& backend, const PortNameMap& ports) {
    std::vector<std::string> names = listedPortNames(backend, ports);
    sortPortNames(names);
    std::vector<ListedSerialPort> listed;
    for (const std::string& name : names) {
        const std::string device = backendPortName(name, ports);
        // The COM name stays empty for a port that goes by the system's own name.
        listed.push_back({device, ports.contains(name) ? name : std::string(), true, backend.accessProblem(device)});
    }
    for (const auto& [name, device] : ports)
        if (std::find(names.begin(), names.end(), name) == names.end())
            listed.push_back({device, name, false,
                              "not there: plug its adapter in, or correct the entry " + name + " in [ports]"});
    return listed;
}

std::vector<ListedUsbDevice> ListUsbDevices(HidApi& hid, std::uint16_t vendorId) {
    std::vector<ListedUsbDevice> listed;
    for (HidDeviceInfo& device : hid.enumerate(vendorId)) {
        std::string whyNot;
        // An empty problem means the device opened, so a failure without a reason is given one
        // here.
        if (hid.open(device.path, whyNot) == nullptr && whyNot.empty()) whyNot = "it could not be opened";
        listed.push_back({std::move(device), std::move(whyNot)});
    }
    return listed;
}

} // namespace isp
