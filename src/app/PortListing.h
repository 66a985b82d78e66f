#pragma once
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "transport/PortInventory.h"

namespace isp {

struct Settings;

/// What `isp --list-ports` found.
struct PortListing {
    std::vector<ListedSerialPort> serial;
    std::uint16_t vendorId = 0;
    std::vector<ListedUsbDevice> usb;
};

/// The listing for a person: each serial port with its COM name ("none" without one) and
/// device, each USB device with its path, product and serial number, and under any of them
/// that cannot be used, why and what to do.
std::string portListingText(const PortListing& listing);

/// The listing as the JSON object docs/report.schema.json describes (kind "portList").
std::string portListingJson(const PortListing& listing);

/// `isp --list-ports`: lists the ports through the backends, prints the text to `out` and,
/// with `reportPath`, writes the JSON there. Returns the exit status: 0, or 74 when the report
/// could not be written (said on `err`).
int ListPortsCommand(SerialBackend& serial, HidApi& hid, const Settings& settings,
                     const std::optional<std::filesystem::path>& reportPath, std::ostream& out, std::ostream& err);

} // namespace isp
