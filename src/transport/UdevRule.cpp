#include "transport/UdevRule.h"

#include <cstdio>

namespace isp {

std::string UdevRule(std::uint16_t vendorId) {
    char vendor[8];
    // udev compares the sysfs text, which is four lower-case hexadecimal digits.
    std::snprintf(vendor, sizeof vendor, "%04x", vendorId);
    return std::string("SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"") + vendor +
           "\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"";
}

} // namespace isp
