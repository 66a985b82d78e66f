#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "transport/HidApi.h"
#include "transport/PortNameMap.h"
#include "transport/SerialBackend.h"

namespace isp {

/// One serial port of the listing.
struct ListedSerialPort {
    std::string device;  ///< the backend's name: a device path on POSIX systems
    std::string comName; ///< the [ports] name that maps to it; empty when none does
    bool present = true; ///< false for a [ports] entry whose device is not there
    std::string problem; ///< why the user cannot open it, with what to do; empty when nothing is seen
};

/// One USB HID device of the listing.
struct ListedUsbDevice {
    HidDeviceInfo device;
    std::string problem; ///< why it could not be opened, with what to do; empty when it opened
};

/// The serial ports the port list offers, in its order, then the [ports] entries whose device
/// is not there (so a wrong entry shows). No port is opened.
std::vector<ListedSerialPort> ListSerialPorts(SerialBackend& backend, const PortNameMap& ports);

/// Every HID device of `vendorId`, whatever its product, each opened once and closed again to
/// tell whether the user may use it.
std::vector<ListedUsbDevice> ListUsbDevices(HidApi& hid, std::uint16_t vendorId);

} // namespace isp
