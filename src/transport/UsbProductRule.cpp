#include "transport/UsbProductRule.h"

#include <algorithm>
#include <array>
#include <span>

namespace isp {
namespace {

constexpr std::array<std::uint16_t, 3> kSelfNamedTypes{131, 154, 191};
constexpr std::array<std::uint16_t, 2> kKeypadProducts{41, 105};
constexpr std::array<std::uint16_t, 2> kKeypadReachedTypes{39, 100};

bool among(std::uint16_t value, std::span<const std::uint16_t> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

} // namespace

bool UsbProductAccepted(std::uint16_t productId, const FirmwarePresence& presence, std::uint16_t deviceType) {
    const bool selfNamed = std::any_of(kSelfNamedTypes.begin(), kSelfNamedTypes.end(),
                                       [&](std::uint16_t t) { return presence.isSet(t); });
    if (selfNamed) return among(productId, kSelfNamedTypes) && presence.isSet(productId);
    if (among(productId, kKeypadProducts) && presence.isSet(productId)) return true;
    if (among(deviceType, kKeypadReachedTypes)) return among(productId, kKeypadProducts);
    return productId == deviceType;
}

} // namespace isp
