/*
 * Turns the device table's lowest version into an optional, where an empty entry means no limit.
 */
#include "programming/DowngradeLimits.h"

#include "devices/DeviceTable.h"

namespace isp {

std::optional<std::string_view> DowngradeLimit(std::uint16_t deviceType) {
    const std::string_view lowest = deviceTraits(deviceType).lowestVersion;
    if (lowest.empty()) return std::nullopt;
    return lowest;
}

} // namespace isp
