#include "link/AckTimeout.h"

#include <algorithm>
#include <initializer_list>

#include "app/Tool.h"
#include "devices/DeviceTable.h"

namespace isp {
namespace {

struct TimeoutRow {
    std::initializer_list<std::uint32_t> layouts;
    std::uint32_t ordinaryMs;
    std::uint32_t longMs;
    bool listsReplyBytes; ///< the question after failed tries names the bytes received
};

// Tried from the top; the first row holding the layout gives the times.
const TimeoutRow kRows[] = {
    {{25'540, 29'632, 54'976, 59'200, 63'424, 118'336, 120'448, 122'880, 253'504, 261'952, 262'084, 532'288,
      993'828, 1'051'712, 1'051'840, 1'064'512, 1'068'736, 1'326'656},
     1200, 20000, false},
    {{1'266'864, 2'145'856}, 1200, 30000, false},
    {{6'471, 8'519, 33'863, 34'919, 67'655, 105'671, 132'071, 135'239, 137'351}, 1200, 10000, true},
    {{524'288}, 1200, 60000, false},
    {{28'672, 57'344}, 3000, 60000, false},
};
// Legacy 32,768 and 65,536 images, block and part-table images (layout 0), anything else.
constexpr TimeoutRow kOtherLayouts{{}, 1200, 1200, false};

const TimeoutRow& rowOf(std::uint32_t layout) {
    for (const TimeoutRow& row : kRows)
        if (std::ranges::find(row.layouts, layout) != row.layouts.end()) return row;
    return kOtherLayouts;
}

/// The rules that override the layout's long value, in order: the later one wins.
std::uint32_t longCommandMs(const Tool& tool, std::uint32_t ms) {
    if (tool.firmware.image.kind != EntryKind::Sized) ms = 12000;
    const LongCommandLimits& own = deviceTraits(tool.run.deviceType).longCommands;
    const std::uint32_t ownMs = tool.run.partIndex == 0 ? own.firstPartMs : own.laterPartsMs;
    return ownMs != 0 ? ownMs : ms;
}

} // namespace

std::uint32_t AckTimeout(const Tool& tool, bool longCommand) {
    const TimeoutRow& row = rowOf(tool.firmware.image.layout);
    return longCommand ? longCommandMs(tool, row.longMs) : row.ordinaryMs;
}

bool ListsReplyBytes(std::uint32_t layout) { return rowOf(layout).listsReplyBytes; }

} // namespace isp
