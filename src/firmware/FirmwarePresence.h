#pragma once
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>

namespace isp {

/// The sets of device types a container may carry firmware for. Each type of a group has a
/// presence flag; types outside every group have none.
enum class PresenceGroup : std::uint8_t {
    A, ///< expander set 193..207 (not kept in a slot)
    B, ///< panel set
    C, ///< panel set, three variants
    D, ///< module pair
    E, ///< module pair, 915 MHz
    F, ///< wireless keypad pair
    G, ///< system set
    H, ///< module pair
    I, ///< single firmwares
};

/// The member types of a group, in table order.
std::span<const std::uint16_t> groupMembers(PresenceGroup group);

/// The group of a type, or nothing when the type has no presence flag.
std::optional<PresenceGroup> groupOf(std::uint16_t type);

/// Whether images of this group are kept in the image store.
inline bool keptInSlot(PresenceGroup group) { return group != PresenceGroup::A; }

/// One flag per device type that has one; set while the container is scanned.
class FirmwarePresence {
public:
    [[nodiscard]] bool isSet(std::uint16_t type) const { return type < flags_.size() && flags_[type]; }
    /// Sets the flag of a type that has one; returns whether it was set before.
    bool set(std::uint16_t type);
    void clear(std::uint16_t type);
    [[nodiscard]] bool any(PresenceGroup group) const;
    [[nodiscard]] bool all(PresenceGroup group) const;
    [[nodiscard]] bool anySet() const { return flags_.any(); }
    /// Whether any flag of 193..207 other than `except` is set.
    [[nodiscard]] bool anyExpanderExcept(std::uint16_t except) const;

private:
    std::bitset<263> flags_;
};

/// The last type of `order` whose flag is set, or 0.
std::uint16_t lastPresent(const FirmwarePresence& presence, std::span<const std::uint16_t> order);

/// The order in which the default stored image is chosen (the last present type wins).
std::span<const std::uint16_t> defaultTypeOrder();

/// The part of the default order that belongs to the panel set B: its fallback order.
std::span<const std::uint16_t> panelFallbackOrder();

} // namespace isp
