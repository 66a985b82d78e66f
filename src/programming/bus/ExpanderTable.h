#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace isp {

/// What the bus scan knows of one bus address.
struct ExpanderSlot {
    static constexpr std::uint16_t kAbsent = 0;
    static constexpr std::uint16_t kUnidentified = 0xFFFF; ///< something answers; type not read yet
    static constexpr std::uint16_t kConflict = 0xFFFE;     ///< more than one expander answers

    std::uint16_t type = kAbsent; ///< or the device type the expander reported
    std::string info;             ///< version record parsed from its information record
    std::string tag;              ///< the 4-byte tag of the block image it runs (group-updated families)
    std::uint8_t language = 0xFF; ///< 0xFF until read
};

/// One line of the expander choice: the address it stands for, its text, and whether it
/// may be chosen and is chosen.
struct ExpanderItem {
    std::uint16_t address = 0;
    std::string text;
    bool enabled = false;
    bool ticked = false;
};

/// The expanders of one bus run: what the scan found at each of the 1,024 addresses, and
/// the list the operator chose from. Lives from one identification to the next. The outcome
/// of each expander's update is its address's entry of `RunMarks::busResults`.
struct ExpanderTable {
    static constexpr std::size_t kAddresses = 1024;

    std::array<ExpanderSlot, kAddresses> entries{};
    /// The first scan of the families switched into ISP mode: only whether something answered.
    std::array<std::uint16_t, kAddresses> firstPass{};
    /// Answered before the broadcast switch into ISP mode, not after.
    std::bitset<kAddresses> lateEntry;
    std::vector<ExpanderItem> items; ///< in address order

    /// The item of `address`, or nullptr.
    [[nodiscard]] const ExpanderItem* itemAt(std::uint16_t address) const {
        for (const ExpanderItem& item : items)
            if (item.address == address) return &item;
        return nullptr;
    }
    /// Whether `address` is listed, may be chosen and was chosen.
    [[nodiscard]] bool chosen(std::uint16_t address) const {
        const ExpanderItem* item = itemAt(address);
        return item != nullptr && item->enabled && item->ticked;
    }
};

} // namespace isp
