/*
 * Keeps the table of device types by group and one flag per grouped type. Flags go in through set,
 * which accepts only types that groupOf finds; the group queries walk the same tables. lastPresent
 * combines the flags with a priority list, in which later entries win, to pick one type.
 */
#include "firmware/FirmwarePresence.h"

#include <algorithm>
#include <array>

namespace isp {
namespace {

constexpr std::uint16_t kA[] = {193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207};
constexpr std::uint16_t kB[] = {146, 147, 148, 152, 153, 169, 170, 171, 172, 173,
                                174, 175, 241, 242, 243, 244, 245, 246, 247, 248};
constexpr std::uint16_t kC[] = {131, 154, 191};
constexpr std::uint16_t kD[] = {157, 158};
constexpr std::uint16_t kE[] = {218, 219};
constexpr std::uint16_t kF[] = {28, 176};
constexpr std::uint16_t kG[] = {39, 41, 100, 105};
constexpr std::uint16_t kH[] = {26, 137};
constexpr std::uint16_t kI[] = {159, 189, 190, 217, 225, 226};

// Indexed by the numeric value of PresenceGroup, so the order must match the enum; groupOf also
// turns an index back into a group.
constexpr std::span<const std::uint16_t> kGroups[] = {kA, kB, kC, kD, kE, kF, kG, kH, kI};

// The first 20 entries are the panel set in its fallback order.
constexpr std::uint16_t kDefaultOrder[] = {
    146, 147, 152, 148, 169, 171, 170, 172, 174, 175, 173, 153, 241, 243, 242, 244, 246, 248, 245, 247,
    131, 154, 191, 157, 158, 218, 219, 28,  176, 100, 39,  105, 41,  26,  137, 159, 189, 190, 217, 225, 226,
};

} // namespace

std::span<const std::uint16_t> groupMembers(PresenceGroup group) { return kGroups[static_cast<int>(group)]; }

std::optional<PresenceGroup> groupOf(std::uint16_t type) {
    // The bound is the number of groups; a new group has to raise it too.
    for (int g = 0; g < 9; ++g)
        if (std::find(kGroups[g].begin(), kGroups[g].end(), type) != kGroups[g].end())
            return static_cast<PresenceGroup>(g);
    return std::nullopt;
}

// False means either that the flag was clear or that the type has no group and nothing was stored.
// The group test also keeps the unchecked bitset index in range, since the largest type in the
// tables is 248.
bool FirmwarePresence::set(std::uint16_t type) {
    if (!groupOf(type)) return false;
    const bool was = flags_[type];
    flags_[type] = true;
    return was;
}

void FirmwarePresence::clear(std::uint16_t type) {
    if (type < flags_.size()) flags_[type] = false;
}

bool FirmwarePresence::any(PresenceGroup group) const {
    const auto m = groupMembers(group);
    // Unchecked indexing relies on every type in the tables being below the bitset's size of 263.
    return std::any_of(m.begin(), m.end(), [&](std::uint16_t t) { return flags_[t]; });
}

bool FirmwarePresence::all(PresenceGroup group) const {
    const auto m = groupMembers(group);
    return std::all_of(m.begin(), m.end(), [&](std::uint16_t t) { return flags_[t]; });
}

bool FirmwarePresence::anyExpanderExcept(std::uint16_t except) const {
    for (std::uint16_t t : kA)
        if (t != except && flags_[t]) return true;
    return false;
}

std::uint16_t lastPresent(const FirmwarePresence& presence, std::span<const std::uint16_t> order) {
    std::uint16_t found = 0;
    // No early exit, because the last match wins: with 146 and 219 both set, the default order
    // yields 219.
    for (std::uint16_t t : order)
        if (presence.isSet(t)) found = t;
    return found;
}

std::span<const std::uint16_t> defaultTypeOrder() { return kDefaultOrder; }

// The count must equal the size of group B, whose 20 types open the default order in a different
// sequence.
std::span<const std::uint16_t> panelFallbackOrder() { return std::span(kDefaultOrder).first(20); }

} // namespace isp
