/*
 * Builds the text that identifies a USB device from its identifiers and the strings it reports.
 */
#include "transport/DeviceName.h"

#include <array>
#include <cstdio>

namespace isp {

std::string DeviceName(const HidDeviceInfo& device) {
    constexpr std::size_t kMaxName = 255;
    std::array<char, 16> ids{};
    std::snprintf(ids.data(), ids.size(), "%.4X %.4X", device.vendorId, device.productId);
    std::string flags = "V/I";
    std::string values = ids.data();
    struct Field {
        const char* flag;
        const std::string& text;
    };
    for (const Field& f : {Field{"/N", device.product}, Field{"/S", device.serial}, Field{"/M", device.manufacturer}}) {
        // An empty string is left out of both halves, so the flags tell which values follow.
        if (f.text.empty()) continue;
        flags += f.flag;
        values += ' ';
        values += f.text;
    }
    std::string name = flags + " = " + values;
    // Devices that differ only beyond this length get the same name.
    if (name.size() > kMaxName) name.resize(kMaxName);
    return name;
}

} // namespace isp
