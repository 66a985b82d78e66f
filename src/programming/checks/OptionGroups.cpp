/*
 * Finds the processor group of a loaded image by looking up its stored length in a fixed table,
 * where only an exact match counts.
 */
#include "programming/checks/OptionGroups.h"

#include "firmware/FirmwareImage.h"

namespace isp {
namespace {

struct SizeRow {
    std::int32_t storedLength;
    OptionGroup group;
};

// The first matching row wins, so a length may appear only once. Close lengths can differ in
// group: 261,956 is B, 262,088 is C.
constexpr SizeRow kGroups[] = {
    {6'475, OptionGroup::A},        {8'523, OptionGroup::A},       {34'923, OptionGroup::A},
    {105'675, OptionGroup::A},      {132'075, OptionGroup::A},     {137'355, OptionGroup::A},
    {135'243, OptionGroup::A},      {33'867, OptionGroup::APrime}, {67'659, OptionGroup::APrime},
    {54'980, OptionGroup::B},       {261'956, OptionGroup::B},     {993'832, OptionGroup::C},
    {262'088, OptionGroup::C},      {1'326'660, OptionGroup::C},   {1'051'716, OptionGroup::D},
    {1'064'516, OptionGroup::D},    {1'068'740, OptionGroup::D},   {2'145'860, OptionGroup::D},
};

} // namespace

OptionGroup OptionGroupOf(const FirmwareImage& image) {
    // Only sized images have a layout; a block image may share a length (262,088) by chance.
    if (image.kind != EntryKind::Sized) return OptionGroup::None;
    for (const SizeRow& row : kGroups)
        if (row.storedLength == image.storedLength) return row.group;
    // A sized image of an unlisted length, say 262,000, has no group either.
    return OptionGroup::None;
}

} // namespace isp
