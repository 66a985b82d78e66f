// isp-udev-rule: writes the udev rule for the maker's USB devices with the vendor id of the
// default settings, so the installed rule cannot drift from what the program lists. A build
// step; not installed.
#include <fstream>
#include <iostream>

#include "app/Settings.h"
#include "transport/UdevRule.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: isp-udev-rule OUT\n";
        return 64;
    }
    const isp::Settings defaults = isp::loadSettings();
    std::ofstream out(argv[1], std::ios::trunc);
    out << "# The maker's USB HID devices (usb.vendorId of the default settings), for isp:\n"
           "# members of the group plugdev and the user at the seat may use them.\n"
        << isp::UdevRule(defaults.usb.MakerVendorId) << "\n";
    out.close();
    if (!out) {
        std::cerr << "isp-udev-rule: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
