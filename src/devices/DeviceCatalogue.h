#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace isp {

/// The display name and chip suffix of a device type.
struct CatalogueEntry {
    std::string_view name;
    std::string_view chipSuffix; ///< empty for most types
};

/// Names of every device type the tool knows (227 codes). Names are a kind word and a model
/// code built from the type number, e.g. "Keypad KP-021", so they are distinct and sort by
/// kind, then by number.
class DeviceCatalogue {
public:
    /// The entry of a code, or nothing for a code without a row.
    [[nodiscard]] static std::optional<CatalogueEntry> find(std::uint16_t code);

    /// Text that every name of the wireless-system controller modules (157, 158, 218, 219)
    /// contains; the information command looks for it.
    static constexpr std::string_view kWirelessControllerDesignation = "Wireless controller";

    /// The group captions the version label uses for the module and keypad sets.
    static constexpr std::string_view kCaptionGroupD = "Wireless controllers WX-157/158";
    static constexpr std::string_view kCaptionGroupF = "Wireless keypads KW-028/176";
    static constexpr std::string_view kCaptionGroupG = "System modules SM-039/041/100/105";
    static constexpr std::string_view kCaptionGroupH = "Communication modules CM-026/137";
};

/// The loader's lookup: the display name of `code`, and the chip suffix in `chipSuffix`
/// (emptied first). A code without a row yields "???" and becomes 0.
std::string catalogueLookup(std::uint16_t& code, std::string& chipSuffix);

} // namespace isp
