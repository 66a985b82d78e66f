#include "link/FrameKind.h"

#include <array>

#include "app/Tool.h"

namespace isp {
namespace {

struct KindRange {
    std::uint16_t first;
    std::uint16_t last;
    FrameKind kind;
};

constexpr KindRange kFrameKinds[] = {
    {24, 24, FrameKind::HexText},      {86, 86, FrameKind::HexText},      {94, 95, FrameKind::Vg},
    {129, 129, FrameKind::Vg},         {159, 159, FrameKind::Sum8},       {166, 168, FrameKind::Crc32},
    {189, 189, FrameKind::Addressed16}, {190, 190, FrameKind::SLink},      {193, 207, FrameKind::Addressed16},
    {208, 208, FrameKind::Addressed0}, {210, 214, FrameKind::Addressed0}, {217, 217, FrameKind::SLink},
    {225, 226, FrameKind::SLink},      {228, 228, FrameKind::Addressed0}, {233, 238, FrameKind::Addressed0},
};

struct LayoutEntry {
    std::uint16_t type;
    HidLayout layout;
};

constexpr LayoutEntry kHidLayouts[] = {
    {39, HidLayout::Chunked},  {41, HidLayout::Chunked},  {100, HidLayout::Chunked}, {105, HidLayout::Chunked},
    {131, HidLayout::Chunked}, {138, HidLayout::Single},  {141, HidLayout::Chunked}, {142, HidLayout::Chunked},
    {144, HidLayout::Chunked}, {154, HidLayout::Chunked}, {159, HidLayout::Single},  {165, HidLayout::Chunked},
    {189, HidLayout::Single},  {191, HidLayout::Chunked}, {262, HidLayout::Chunked},
};

// Every family code lies below this; the lookups run per received byte, so they are flat tables.
constexpr std::size_t kTableSize = 263;

constexpr std::array<FrameKind, kTableSize> makeKindTable() {
    std::array<FrameKind, kTableSize> t{};
    t.fill(FrameKind::Raw);
    for (const auto& r : kFrameKinds)
        for (std::uint32_t c = r.first; c <= r.last; ++c) t[c] = r.kind;
    return t;
}

constexpr std::array<HidLayout, kTableSize> makeLayoutTable() {
    std::array<HidLayout, kTableSize> t{};
    t.fill(HidLayout::None);
    for (const auto& e : kHidLayouts) t[e.type] = e.layout;
    return t;
}

// Replies of type 189 and of the Vg family come back unframed.
constexpr std::array<FrameKind, kTableSize> makeReplyKindTable() {
    auto t = makeKindTable();
    for (auto& kind : t)
        if (kind == FrameKind::Vg) kind = FrameKind::Raw;
    t[189] = FrameKind::Raw;
    return t;
}

constexpr auto kKindTable = makeKindTable();
constexpr auto kReplyKindTable = makeReplyKindTable();
constexpr auto kLayoutTable = makeLayoutTable();

} // namespace

FrameKind frameKindOfMapped(std::uint16_t mappedType) {
    return mappedType < kTableSize ? kKindTable[mappedType] : FrameKind::Raw;
}

HidLayout hidLayoutOf(std::uint16_t deviceType) {
    return deviceType < kTableSize ? kLayoutTable[deviceType] : HidLayout::None;
}

std::uint16_t MappedType(const Tool& tool, std::uint16_t deviceType) {
    if (deviceType != 199) return deviceType;
    const auto& presence = tool.firmware.presence;
    const bool onlyExpander199 = presence.isSet(199) && !presence.anyExpanderExcept(199);
    return onlyExpander199 && !tool.options.CBrs485.on() ? kDirect199 : deviceType;
}

FrameKind FrameKindOf(const Tool& tool, std::uint16_t deviceType) {
    const FrameKind kind = frameKindOfMapped(MappedType(tool, deviceType));
    return kind == FrameKind::Vg && tool.options.CBdirectRS.on() ? FrameKind::Raw : kind;
}

FrameKind ReplyKindOf(const Tool& tool, std::uint16_t deviceType) {
    if (deviceType == 199) return frameKindOfMapped(MappedType(tool, deviceType));
    return deviceType < kTableSize ? kReplyKindTable[deviceType] : FrameKind::Raw;
}

bool IsUsbDevice(const Tool& tool) {
    return tool.run.serialChosen == 0 && hidLayoutOf(tool.run.deviceType) != HidLayout::None;
}

} // namespace isp
