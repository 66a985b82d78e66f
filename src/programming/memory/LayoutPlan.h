#pragma once
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace isp {

/// How an address travels in a request: three bytes high first or low first, or two bytes
/// low first.
enum class AddressForm : std::uint8_t { High3, Low3, Low2 };

/// Where block b of the image lives in the device: at 128 b + `offset`, or, from
/// `splitBlock` on, at 128 b + `splitOffset` behind forwarding level `splitLevel` (a second
/// memory region, or a second processor).
struct AddressPlan {
    AddressForm form = AddressForm::High3;
    std::int32_t offset = 0;
    std::uint32_t splitBlock = std::numeric_limits<std::uint32_t>::max();
    std::int32_t splitOffset = 0;
    std::uint8_t splitLevel = 0;

    /// The device address of block b.
    [[nodiscard]] std::uint32_t address(std::uint32_t block) const;
    /// The forwarding level block b is sent at.
    [[nodiscard]] std::uint8_t level(std::uint32_t block) const { return block >= splitBlock ? splitLevel : 0; }
    /// Appends the address bytes of block b to `out`.
    void append(std::vector<std::uint8_t>& out, std::uint32_t block) const;
};

/// Where the expected check value of a block comes from: four bytes stored in the image's
/// check table, a value computed from the block with a seed, or the two packet-check
/// registers and their complements.
enum class CheckMethod : std::uint8_t { Stored, Computed, Pair };

/// The check of every block of a layout: `method` below `computedFrom`, the computed value
/// (seeded with 128 b + `seedOffset`) from there on and, with `verifyComputed`, for every
/// block while verifying. Blocks `skipFrom` to `skipTo` - 1 are not asked while comparing.
struct CheckPlan {
    static constexpr std::uint32_t kNever = std::numeric_limits<std::uint32_t>::max();

    CheckMethod method = CheckMethod::Stored;
    std::uint32_t computedFrom = kNever;
    std::int32_t seedOffset = 0;
    std::uint32_t skipFrom = kNever;
    std::uint32_t skipTo = kNever;
    bool verifyComputed = false;
};

/// The letter a block request starts with: "L", or "C" when verifying a type that finishes
/// its update by itself; some layouts have a rule of their own.
enum class LetterRule : std::uint8_t {
    ByFamily,
    CFromBlock, ///< "C" when verifying and from block `cFrom` on
    AlwaysL,
};

/// The timing constant the legacy boot loaders take before a step.
enum class TimingForm : std::uint8_t {
    None,
    Fixed,   ///< 5A 08, whatever the count
    Counted, ///< 8A and 65,536 - count, low byte first
};

/// The pair of keys that unlocks the flash before the erase (the values are settings).
enum class UnlockKeys : std::uint8_t { None, Type262, Common, Layout63424, Flash, Layout524288 };

/// The command a layout's boot loader expects after the last step (the values are settings).
enum class ClosingKeys : std::uint8_t { None, Layout105671, LargeFlash };

/// Blocks a comparison asks: F to N - 1, N by mode.
struct CheckedBlocks {
    std::uint32_t compare = 0;
    std::uint32_t verify = 0;
    std::uint32_t first = 0;
};

/// Blocks the write sends: S to B - 1.
struct WrittenBlocks {
    std::uint32_t count = 0;
    std::uint32_t first = 0;
};

/// Everything the comparison and the memory cycle need to know about one sized layout: the
/// memory map the device checks against and the block plan it is written by. The layout's
/// check table offset lives with the container format (SizedLayout::checkTable).
struct LayoutPlan {
    std::uint32_t layout = 0; ///< data length

    // Comparison
    CheckedBlocks checked;
    AddressPlan checkAt;
    CheckPlan check;
    LetterRule letter = LetterRule::ByFamily;
    std::uint32_t cFrom = 0;

    // Writing
    WrittenBlocks written;
    AddressPlan writeAt;
    bool everyBlock = false; ///< blocks of FF bytes are written too

    // The cycle around them
    TimingForm timing = TimingForm::None;
    UnlockKeys unlock = UnlockKeys::None;
    std::uint8_t erasePasses = 1;
    std::int16_t commandSuffix = -1; ///< byte after the erase and blank-check commands; -1 none
    std::uint16_t blankStep = 0;     ///< progress per "." of the blank check; 0: the default
    bool blankStepFirst = false;     ///< the step holds on a dual-processor module too
    bool closingCommit = false;      ///< "2" after the write (not for the types that start at block 24)
    ClosingKeys closing = ClosingKeys::None;
};

/// Every sized layout, ascending by data length.
std::span<const LayoutPlan> layoutPlans();

/// The plan of a sized image's layout; nothing for a length that is no layout.
const LayoutPlan* findLayoutPlan(std::uint32_t layout);

/// Types whose sized images are checked and written from block 24, whatever the layout.
bool startsAtBlock24(std::uint16_t deviceType);

} // namespace isp
