/*
 * Holds, for each firmware layout length, a constant plan of how its 128-byte blocks are checked,
 * addressed and written. A caller finds the plan with `findLayoutPlan`, then uses its `checkAt` or
 * `writeAt` to turn block numbers into the address bytes of a frame. The two address plans are
 * separate because a layout may count blocks differently when comparing and when writing. Nothing
 * here changes at run time, so plans can be shared freely by pointer.
 */
#include "programming/LayoutPlan.h"

#include <algorithm>

#include "devices/DeviceTable.h"

namespace isp {
namespace {

// Adds `offset` to the block's position and sends three bytes, highest first: with 0x8700, block 2
// is at 0x8700 + 0x100 = 0x8800 and goes out as 00 88 00.
constexpr AddressPlan high(std::int32_t offset = 0) { return {AddressForm::High3, offset}; }
// Sends two bytes, lowest first, so the addresses must stay below 0x10000. With 0x8000 and 224
// blocks the last one, 223, is at 0x6F80 + 0x8000 = 0xEF80 and goes out as 80 EF.
constexpr AddressPlan low2(std::int32_t offset = 0) { return {AddressForm::Low2, offset}; }
constexpr AddressPlan kLow3{AddressForm::Low3};
// The first 1,024 blocks sit at 0x8000; the rest at 0x4000 of a second bank.
constexpr AddressPlan kBanked{AddressForm::High3, 0x8000, 1024, -0x1C000, 0};
// Blocks from `split` belong to the second processor, counted from its address 0.
constexpr AddressPlan secondProcessorFrom(std::uint32_t split) {
    // For a split at 1,984 the offset is -253,952, so block 1,984 gets address 0 and block 1,985
    // address 128. The product is unsigned and is cast before the minus, as negating it first
    // would wrap. The closing 1 sets these plans apart from `kBanked`, which also splits but ends
    // in 0.
    return {AddressForm::High3, 0, split, -static_cast<std::int32_t>(128 * split), 1};
}

// Leaves each member at its default. Rows using it are checked against values stored in the
// firmware, so `checked` must not ask for more values than the firmware's table holds.
constexpr CheckPlan kStored{};
constexpr CheckPlan kPair{CheckMethod::Pair};
// The row using this passes 0x8700, the same offset that its addresses have.
constexpr CheckPlan computed(std::int32_t seedOffset) { return {CheckMethod::Computed, 0, seedOffset}; }

// Rows must ascend by `layout`, because the lookup is a binary search and may miss a row out of
// place. The block counts can be tested against the length. A `kPair` row is blocks alone: 65,536
// = 512 x 128. Many `kStored` rows add 4 bytes for each check value and 64 more: 29,632 = 224 x
// 128 + 224 x 4 + 64, and 1,051,712 = 7,968 x 128 + 7,936 x 4 + 64. The numbers within `checked`
// and `written` can differ, as in layout 253,504 with 1,888 and 1,920, so do not derive one from
// another.
constexpr LayoutPlan kPlans[] = {
    {.layout = 6'471, .checked = {50, 50, 0}, .checkAt = high(0x8700), .check = computed(0x8700),
     .written = {50, 0}, .writeAt = high(0x8700), .everyBlock = true,
     .blankStep = 327, .closingCommit = true},
    {.layout = 8'519, .checked = {64, 64, 20}, .checkAt = high(0x8000), .check = kStored,
     .written = {64, 20}, .writeAt = high(0x8000), .everyBlock = true,
     .blankStep = 372, .closingCommit = true},
    {.layout = 25'540, .checked = {192, 192, 0}, .checkAt = high(), .check = kStored,
     .written = {193, 0}, .writeAt = high(),
     .blankStep = 1, .blankStepFirst = true},
    {.layout = 28'672, .checked = {224, 224, 0}, .checkAt = low2(0x8000), .check = kPair,
     .written = {224, 0}, .writeAt = low2(0x8000),
     .timing = TimingForm::Fixed},
    {.layout = 29'632, .checked = {224, 224, 0}, .checkAt = high(), .check = kStored,
     .written = {224, 0}, .writeAt = high(),
     .unlock = UnlockKeys::Common, .blankStep = 3, .blankStepFirst = true},
    {.layout = 32'768, .checked = {256, 256, 0}, .checkAt = low2(), .check = kPair,
     .written = {256, 0}, .writeAt = low2(),
     .timing = TimingForm::Counted, .erasePasses = 2},
    {.layout = 33'863, .checked = {256, 256, 20}, .checkAt = kBanked, .check = kStored,
     .written = {256, 20}, .writeAt = kBanked, .everyBlock = true,
     .blankStep = 32, .closingCommit = true},
    {.layout = 34'919, .checked = {256, 256, 20}, .checkAt = high(0x8000), .check = kStored,
     .written = {256, 20}, .writeAt = high(0x8000), .everyBlock = true,
     .blankStep = 69, .closingCommit = true},
    {.layout = 54'976, .checked = {416, 416, 0}, .checkAt = high(), .check = kStored,
     .written = {416, 0}, .writeAt = high(),
     .unlock = UnlockKeys::Flash, .blankStep = 39, .blankStepFirst = true},
    {.layout = 57'344, .checked = {448, 448, 0}, .checkAt = low2(0x1000), .check = kPair,
     .written = {448, 0}, .writeAt = low2(0x1000),
     .timing = TimingForm::Fixed, .blankStep = 32},
    {.layout = 59'200, .checked = {448, 448, 0}, .checkAt = high(), .check = kStored,
     .written = {448, 0}, .writeAt = high(),
     .unlock = UnlockKeys::Common, .blankStep = 36, .blankStepFirst = true},
    {.layout = 63'424, .checked = {480, 480, 0}, .checkAt = high(), .check = kStored,
     .written = {480, 0}, .writeAt = high(),
     .unlock = UnlockKeys::Layout63424, .blankStep = 35, .blankStepFirst = true},
    {.layout = 65'536, .checked = {512, 512, 0}, .checkAt = low2(), .check = kPair,
     .written = {512, 0}, .writeAt = low2(),
     .timing = TimingForm::Counted, .erasePasses = 2, .blankStep = 32},
    {.layout = 67'655, .checked = {512, 512, 20}, .checkAt = kBanked, .check = kStored,
     .written = {512, 20}, .writeAt = kBanked, .everyBlock = true,
     .blankStep = 32, .closingCommit = true},
    {.layout = 105'671, .checked = {800, 800, 0}, .checkAt = high(0x9000), .check = kStored,
     .written = {800, 0}, .writeAt = high(0x9000), .everyBlock = true,
     .blankStep = 32, .closing = ClosingKeys::Layout105671},
    {.layout = 118'336, .checked = {896, 896, 0}, .checkAt = high(), .check = kStored,
     .written = {896, 0}, .writeAt = high(),
     .blankStep = 16, .blankStepFirst = true},
    {.layout = 120'448, .checked = {912, 912, 0}, .checkAt = high(), .check = kStored,
     .written = {912, 0}, .writeAt = high(),
     .unlock = UnlockKeys::Common, .blankStep = 16, .blankStepFirst = true},
    {.layout = 122'880, .checked = {960, 960, 0}, .checkAt = kLow3, .check = kPair,
     .written = {960, 0}, .writeAt = kLow3,
     .unlock = UnlockKeys::Common, .blankStep = 17, .blankStepFirst = true},
    {.layout = 132'071, .checked = {1'000, 1'000, 0}, .checkAt = high(0x8C00), .check = kStored,
     .written = {1'000, 0}, .writeAt = high(0x8C00), .everyBlock = true,
     .blankStep = 32},
    {.layout = 135'239, .checked = {1'024, 1'024, 20}, .checkAt = kBanked, .check = kStored,
     .written = {1'024, 20}, .writeAt = kBanked, .everyBlock = true,
     .blankStep = 32, .closingCommit = true},
    {.layout = 137'351, .checked = {1'040, 1'040, 20}, .checkAt = kBanked, .check = kStored,
     .written = {1'040, 20}, .writeAt = kBanked, .everyBlock = true,
     .blankStep = 32, .closingCommit = true},
    {.layout = 253'504, .checked = {1'888, 1'920, 0}, .checkAt = high(), .check = kStored,
     .written = {1'920, 0}, .writeAt = high(),
     .unlock = UnlockKeys::Common, .blankStep = 7, .blankStepFirst = true},
    {.layout = 261'952, .checked = {1'984, 1'984, 0}, .checkAt = high(), .check = kStored,
     .written = {1'984, 0}, .writeAt = high(),
     .unlock = UnlockKeys::Flash, .blankStep = 8, .blankStepFirst = true},
    {.layout = 262'084, .checked = {1'984, 1'985, 0}, .checkAt = high(), .check = kStored,
     .written = {1'985, 0}, .writeAt = high(),
     .blankStep = 128, .blankStepFirst = true},
    {.layout = 524'288, .checked = {4'096, 4'096, 0}, .checkAt = kLow3, .check = kPair,
     .written = {4'096, 0}, .writeAt = kLow3,
     .unlock = UnlockKeys::Layout524288, .blankStep = 4},
    {.layout = 532'288, .checked = {4'032, 4'032, 0}, .checkAt = high(), .check = kStored,
     .written = {4'032, 0}, .writeAt = high(),
     .unlock = UnlockKeys::Common, .blankStep = 4},
    // The device computes the values of its upper region itself; blocks 1,984 to 2,015
    // hold nothing it can check.
    {.layout = 993'828, .checked = {7'702, 7'702, 0}, .checkAt = high(),
     .check = {.computedFrom = 2'016, .skipFrom = 1'984, .skipTo = 2'016, .verifyComputed = true},
     .letter = LetterRule::CFromBlock, .cFrom = 1'984,
     .written = {7'702, 0}, .writeAt = high(),
     .commandSuffix = 0x10, .blankStep = 6, .blankStepFirst = true},
    // Its check table holds 7,936 values before the record: verifying 7,968 blocks would read
    // the record as check values and fail every update.
    {.layout = 1'051'712, .checked = {7'936, 7'936, 0}, .checkAt = high(), .check = kStored,
     .written = {7'968, 0}, .writeAt = high(),
     .blankStep = 2},
    {.layout = 1'051'840, .checked = {7'936, 7'968, 0}, .checkAt = high(), .check = kStored,
     .written = {7'968, 0}, .writeAt = high(),
     .unlock = UnlockKeys::Common, .blankStep = 2},
    {.layout = 1'064'512, .checked = {8'064, 8'064, 0}, .checkAt = high(), .check = kStored,
     .written = {8'064, 0}, .writeAt = high(),
     .blankStep = 2, .closing = ClosingKeys::LargeFlash},
    {.layout = 1'068'736, .checked = {8'064, 8'096, 0}, .checkAt = high(), .check = kStored,
     .written = {8'096, 0}, .writeAt = high(),
     .blankStep = 2},
    {.layout = 1'266'864, .checked = {9'500, 9'600, 0}, .checkAt = high(),
     .check = {.computedFrom = 9'500, .seedOffset = -1'197'568},
     .written = {9'600, 0}, .writeAt = high(), .everyBlock = true,
     .blankStep = 52},
    // Two processors: the comparison reaches the second from block 1,984, the block plan
    // from block 1,985. Both are kept as the devices define them.
    {.layout = 1'326'656, .checked = {10'048, 10'048, 0}, .checkAt = secondProcessorFrom(1'984), .check = kStored,
     .letter = LetterRule::AlwaysL,
     .written = {10'050, 0}, .writeAt = secondProcessorFrom(1'985)},
    {.layout = 2'145'856, .checked = {16'256, 16'256, 0}, .checkAt = high(), .check = kStored,
     .written = {16'256, 0}, .writeAt = high(),
     .blankStep = 1, .closing = ClosingKeys::LargeFlash},
};

} // namespace

// From `splitBlock` on, `splitOffset` replaces `offset` and is not added to it. In `kBanked`,
// block 1,023 gives 0x1FF80 + 0x8000 = 0x27F80 and block 1,024 gives 0x20000 - 0x1C000 = 0x4000.
// The sum is made in signed 64 bits because offsets may be negative.
std::uint32_t AddressPlan::address(std::uint32_t block) const {
    const std::int64_t base = std::int64_t{128} * block;
    return static_cast<std::uint32_t>(base + (block >= splitBlock ? splitOffset : offset));
}

// Adds to the end of `out`, so whatever the caller has already put in the frame stays in front.
// `byte(0)` is the lowest byte. `Low2` drops the upper bytes without a check, and a new form
// without a case here would add no address at all.
void AddressPlan::append(std::vector<std::uint8_t>& out, std::uint32_t block) const {
    const std::uint32_t a = address(block);
    auto byte = [a](int n) { return static_cast<std::uint8_t>(a >> (8 * n)); };
    switch (form) {
    case AddressForm::High3: out.insert(out.end(), {byte(2), byte(1), byte(0)}); break;
    case AddressForm::Low3: out.insert(out.end(), {byte(0), byte(1), byte(2)}); break;
    case AddressForm::Low2: out.insert(out.end(), {byte(0), byte(1)}); break;
    }
}

// The view is of a static table and stays valid for the whole run.
std::span<const LayoutPlan> layoutPlans() { return kPlans; }

// The search stops at the first row not shorter than `layout`, so the exact match must be tested
// afterwards: 30,000 stops at 32,768 and gives null. A length beyond the last row reaches the end,
// which must not be dereferenced. Callers have to handle null.
const LayoutPlan* findLayoutPlan(std::uint32_t layout) {
    auto it = std::lower_bound(std::begin(kPlans), std::end(kPlans), layout,
                               [](const LayoutPlan& p, std::uint32_t length) { return p.layout < length; });
    return (it != std::end(kPlans) && it->layout == layout) ? &*it : nullptr;
}

// Goes by the device type and not by the layout length, so it is not a field of the plan.
bool startsAtBlock24(std::uint16_t deviceType) { return deviceTraits(deviceType).startsAtBlock24; }

} // namespace isp
