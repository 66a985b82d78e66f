#include "programming/LineSpeeds.h"

#include "link/FrameKind.h"
#include "programming/TypeSet.h"

namespace isp {
namespace {

struct RaiseRow {
    std::uint16_t type;
    SpeedRaise raise;
};

constexpr SpeedRaise k115200{"Setting up RS 115200 bps", {0x3A, 0x0B, 0x08}, 1};

constexpr RaiseRow kRaises[] = {
    {21, {"Setting up RS 6400 bps", {0x3A, 0x00, 0x4E}, 18}},
    {34, k115200}, {90, k115200}, {99, k115200}, {112, k115200}, {143, k115200}, {149, k115200},
    {49, {"Setting up RS 19200 bps", {0x3A, 0x00, 0x1A}, 6}},
    {92, {"Setting up RS 19200 bps", {0x3A, 0x00, 0x1A}, 6}},
    {52, {"Setting up RS 38400 bps", {0x3A, 0x00, 0x0D}, 3}},
    {kDirect199, {"Setting up RS 19200 bps", {0x3A, 0x01, 0x34}, 6}},
};

struct IncreaseRow {
    TypeSet types;
    SpeedIncrease increase;
};

constexpr IncreaseRow kIncreases[] = {
    {{{1}, {58}}, {0xFFF6, 3}},
    {{{2}, {11}, {45}}, {0xFFF3, 2}},
    {{{7}}, {0xFFD9, 12}},
    {{{12}, {25}, {27}, {29, 30}, {33}, {36, 37}, {40}, {42}, {61}}, {0xDD0F, 2}},
    {{{28}, {38}, {118}, {126}, {134, 135}, {140}, {151}, {176}, {240}}, {0x080B, 1}},
};

} // namespace

std::optional<SpeedRaise> SpeedRaiseFor(std::uint16_t mappedType) {
    for (const RaiseRow& row : kRaises)
        if (row.type == mappedType) return row.raise;
    return std::nullopt;
}

std::optional<SpeedIncrease> SpeedIncreaseFor(std::uint16_t deviceType) {
    for (const IncreaseRow& row : kIncreases)
        if (row.types.contains(deviceType)) return row.increase;
    return std::nullopt;
}

} // namespace isp
