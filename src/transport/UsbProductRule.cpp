#include "transport/UsbProductRule.h"

#include "devices/DeviceTable.h"

namespace isp {

bool UsbProductAccepted(std::uint16_t productId, const FirmwarePresence& presence, std::uint16_t deviceType) {
    // The panels of the three-variant set name their own type.
    if (presence.any(PresenceGroup::C)) return groupOf(productId) == PresenceGroup::C && presence.isSet(productId);
    const bool forwards = deviceTraits(productId).forwardsToModules;
    if (forwards && presence.isSet(productId)) return true;
    if (deviceTraits(deviceType).reachedThroughModule) return forwards;
    return productId == deviceType;
}

} // namespace isp
