/*
 * Decides by table whether an image made for one device type may go onto hardware of another.
 */
#include "programming/TypeConflict.h"

#include "devices/DeviceTable.h"

namespace isp {
namespace {

struct PairRow {
    std::uint16_t hardware;
    std::uint16_t image;
    TypePairRule rule;
};

constexpr PairRow kPairs[] = {
    {76, 111, TypePairRule::CrossType},  {111, 76, TypePairRule::CrossType},
    {120, 119, TypePairRule::CrossType}, {119, 120, TypePairRule::CrossType},
    {44, 110, TypePairRule::CrossTypeNewSerial}, {110, 44, TypePairRule::CrossType},
    {110, 110, TypePairRule::SameKeepSerial},
    {15, 14, TypePairRule::Conflict},    {14, 15, TypePairRule::AllowedAnnounce},
    {140, 135, TypePairRule::Allowed},
};

} // namespace

// The table is searched before the types are compared, so 110 with 110 gives SameKeepSerial, not
// Same. Pairs have a direction: hardware 140 with image 135 is Allowed, the reverse falls through
// to Conflict.
TypePairRule RuleForTypes(std::uint16_t hardwareType, std::uint16_t imageType) {
    for (const PairRow& row : kPairs)
        if (row.hardware == hardwareType && row.image == imageType) return row.rule;
    return hardwareType == imageType ? TypePairRule::Same : TypePairRule::Conflict;
}

bool NeedsIspType(std::uint16_t deviceType) { return deviceTraits(deviceType).needsIspType; }

} // namespace isp
