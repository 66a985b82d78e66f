#include "programming/TypeConflict.h"

#include "programming/TypeSet.h"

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

// From 134 up all but 254 and 255, and a few older ones.
constexpr TypeSet kNeedIspType{{26}, {28}, {34}, {38, 39}, {41}, {95, 96}, {99, 100}, {105}, {118},
                               {124, 132}, {134, 253}, {256, TypeSet::kLimit - 1}};

} // namespace

TypePairRule RuleForTypes(std::uint16_t hardwareType, std::uint16_t imageType) {
    for (const PairRow& row : kPairs)
        if (row.hardware == hardwareType && row.image == imageType) return row.rule;
    return hardwareType == imageType ? TypePairRule::Same : TypePairRule::Conflict;
}

bool NeedsIspType(std::uint16_t deviceType) {
    // Codes past the set's range (the mapped 30199) belong to "every type from 134 up".
    return deviceType >= TypeSet::kLimit || kNeedIspType.contains(deviceType);
}

} // namespace isp
