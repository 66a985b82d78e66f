/*
 * Collects the serial ports and USB devices once into a PortListing and renders that same snapshot
 * twice: as text for a person and, when a report path is given, as JSON. Both forms therefore
 * describe the same moment. ListPortsCommand prints the text first, so the listing is shown even
 * if the report cannot be written.
 */
#include "app/PortListing.h"

#include <algorithm>
#include <ostream>

#include "app/JsonText.h"
#include "app/RunReport.h"
#include "app/Settings.h"
#include "link/Hex.h"

namespace isp {
namespace {

// Lies outside the result classes 0 to 6 that a run leaves.
constexpr int kReportNotWritten = 74;

/// `problem` under its entry, each of its lines indented to `indent`.
std::string problemLines(std::string_view lead, const std::string& problem, std::size_t indent) {
    std::string out;
    std::string_view rest = problem;
    bool first = true;
    // The test of `first` makes the loop run once even for an empty problem, so the lead is still
    // printed.
    while (!rest.empty() || first) {
        // Without a further line feed find gives npos, which min turns into the rest of the text.
        const auto end = std::min(rest.find('\n'), rest.size());
        out += std::string(indent, ' ') + std::string(first ? lead : "") + std::string(rest.substr(0, end)) + "\n";
        // Skips the line feed too, but never more than is left, since remove_prefix must not pass
        // the end. For "a\nb" the first turn removes two characters and the second the last one; a
        // line feed at the very end adds no blank line.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        first = false;
    }
    return out;
}

} // namespace

std::string portListingText(const PortListing& listing) {
    std::string out = "Serial ports (COM name from [ports], device):\n";
    // Starts at the length of "none", so the resize below only ever pads and cuts no name.
    std::size_t width = 4;
    for (const auto& port : listing.serial) width = std::max(width, port.comName.size());
    for (const auto& port : listing.serial) {
        std::string com = port.comName.empty() ? "none" : port.comName;
        com.resize(width, ' ');
        out += "  " + com + "  " + port.device + "\n";
        // Two blanks before the name and two after it make width + 4 the column of the device, so
        // the problem stands right under it. A port that is not present gets its problem without
        // the lead, as no opening is claimed to have failed.
        if (!port.problem.empty())
            out += problemLines(port.present ? "cannot be opened: " : "", port.problem, width + 4);
    }
    if (listing.serial.empty()) out += "  none found\n";

    out += "USB HID devices of vendor " + HexOf(listing.vendorId, 4) + " (path, product, serial number):\n";
    for (const auto& usb : listing.usb) {
        out += "  " + usb.device.path + "  \"" + usb.device.product + "\"  \"" + usb.device.serial + "\"\n";
        if (!usb.problem.empty()) out += problemLines("cannot be opened: ", usb.problem, 4);
    }
    if (listing.usb.empty()) out += "  none found\n";
    return out;
}

std::string portListingJson(const PortListing& listing) {
    std::vector<std::string> serial;
    for (const auto& port : listing.serial)
        serial.push_back("{\"device\": " + jsonString(port.device) + ", \"comName\": " + jsonStringOrNull(port.comName) +
                         ", \"present\": " + (port.present ? "true" : "false") +
                         ", \"problem\": " + jsonStringOrNull(port.problem) + "}");
    std::vector<std::string> usb;
    for (const auto& u : listing.usb)
        usb.push_back("{\"path\": " + jsonString(u.device.path) + ", \"vendorId\": " + std::to_string(u.device.vendorId) +
                      ", \"productId\": " + std::to_string(u.device.productId) +
                      ", \"product\": " + jsonString(u.device.product) +
                      ", \"serialNumber\": " + jsonString(u.device.serial) +
                      ", \"manufacturer\": " + jsonString(u.device.manufacturer) +
                      ", \"problem\": " + jsonStringOrNull(u.problem) + "}");
    // The arrays get indent 2, the depth of their keys, so that their closing brackets line up
    // with those keys.
    return "{\n"
           "  \"schemaVersion\": " + std::to_string(kReportSchemaVersion) + ",\n"
           "  \"kind\": \"portList\",\n"
           "  \"toolVersion\": " + jsonString(ISP_VERSION) + ",\n"
           "  \"serialPorts\": " + jsonArray(serial, 2) + ",\n"
           "  \"usbVendorId\": " + std::to_string(listing.vendorId) + ",\n"
           "  \"usbDevices\": " + jsonArray(usb, 2) + "\n"
           "}\n";
}

int ListPortsCommand(SerialBackend& serial, HidApi& hid, const Settings& settings,
                     const std::optional<std::filesystem::path>& reportPath, std::ostream& out, std::ostream& err) {
    PortListing listing;
    listing.serial = ListSerialPorts(serial, settings.ports);
    listing.vendorId = settings.usb.MakerVendorId;
    listing.usb = ListUsbDevices(hid, listing.vendorId);
    out << portListingText(listing) << std::flush;
    if (!reportPath) return 0;
    // An empty text means success here, so a non-empty one is the reason to show.
    if (const std::string failure = writeFileAtomically(*reportPath, portListingJson(listing)); !failure.empty()) {
        err << "isp: the port list was not written: " << failure << std::endl;
        return kReportNotWritten;
    }
    return 0;
}

} // namespace isp
