/*
 * Turns the scanned expander slots into a pick list and lets the operator choose what to update.
 * `BuildExpanderList` must run after the slots hold their types and version records, since it
 * reads both to set each item's text, `enabled` and `ticked`. `ChooseExpanders` then works on
 * these items alone and writes the answer back into their `ticked`, where the result of the choice
 * is found.
 */
#include "programming/ExpanderList.h"

#include <algorithm>
#include <string>

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "firmware/DeviceCatalogue.h"
#include "link/Hex.h"

namespace isp {
namespace {

constexpr std::string_view kConflictText = "ADDRESS CONFLICT (MORE THAN ONE EXPANDER ON THIS ADDRESS)";
constexpr std::string_view kCaption = "Choose which ones you want to update";
/// Version texts compare over this many characters: the version and its date.
constexpr std::size_t kVersionCompared = 19;
/// A short version (x.yy and a date) compares as x.yy.000 and the date.
constexpr std::size_t kShortVersionBlank = 4;
// Fifteen characters kept and four inserted make 19, so a filled-up short version has the same
// length as a full one.
constexpr std::size_t kShortVersionKept = 15;
constexpr std::string_view kShortVersionFill = ".000";
constexpr char kCompleteMark = 3;

std::string productName(std::uint16_t type) {
    const auto entry = DeviceCatalogue::find(type);
    return entry ? std::string(entry->name) : std::string();
}

// A blank at index 4 marks the short form: "2.10 " and a date becomes "2.10.000 " and the date.
// Text of four characters or fewer stays as it is, which also keeps the index in range.
std::string comparable(std::string text) {
    text = text.substr(0, kVersionCompared);
    if (text.size() > kShortVersionBlank && text[kShortVersionBlank] == ' ') {
        text = text.substr(0, kShortVersionKept);
        text.insert(kShortVersionBlank, kShortVersionFill);
    }
    return text;
}

/// Whether some carried firmware of the expander's product has the version it runs.
bool runsCarriedVersion(const Tool& tool, const ExpanderSlot& slot) {
    // The " v" closes the name, so a product whose name merely begins with this one does not
    // match.
    const std::string lead = productName(slot.type) + " v";
    const bool blockImage = tool.firmware.image.kind == EntryKind::Block;
    std::string device = comparable(slot.info.size() > 2 ? slot.info.substr(2) : std::string());
    // For block images the tag counts as part of the version: the same version and date with
    // another tag is not current.
    if (blockImage) device += slot.tag;
    for (const FirmwareListEntry& entry : tool.firmware.list) {
        if (!entry.text.starts_with(lead)) continue;
        std::string carried = comparable(entry.text.substr(lead.size()));
        if (blockImage) carried += entry.tag;
        if (carried == device) return true;
    }
    return false;
}

} // namespace

bool IsKnownExpanderType(std::uint16_t type) { return deviceTraits(type).busExpander; }

void BuildExpanderList(Tool& tool) {
    ExpanderTable& table = tool.expanders;
    table.items.clear();
    std::size_t width = 0;
    for (std::size_t a = 0; a < ExpanderTable::kAddresses; ++a)
        if (IsKnownExpanderType(table.entries[a].type)) width = std::max(width, productName(table.entries[a].type).size());
    for (std::size_t a = 0; a < ExpanderTable::kAddresses; ++a) {
        const ExpanderSlot& slot = table.entries[a];
        if (slot.type == ExpanderSlot::kAbsent) continue;
        ExpanderItem item;
        item.address = static_cast<std::uint16_t>(a);
        item.text = "0x" + HexOf(static_cast<std::uint32_t>(a), 4) + " (";
        if (IsKnownExpanderType(slot.type)) {
            std::string name = productName(slot.type);
            // `width` is the longest known name in the table, so this pads and never cuts.
            name.resize(width, ' ');
            item.text += name + "): ";
            // The version starts at index 2. The size test guards index 1, and with exactly two
            // characters `substr(2)` is still valid and gives an empty version.
            item.text += slot.info.size() > 1 && slot.info[1] == kCompleteMark ? " v" + slot.info.substr(2) : " ???";
            item.enabled = tool.firmware.presence.isSet(slot.type);
            item.ticked = item.enabled && !runsCarriedVersion(tool, slot);
        } else if (slot.type == ExpanderSlot::kConflict) {
            item.text += kConflictText;
        } else {
            item.text += "UNKNOWN TYPE " + std::to_string(slot.type) + ")";
        }
        table.items.push_back(std::move(item));
    }
}

bool EveryExpanderCurrent(const ExpanderTable& table) {
    return !table.items.empty() &&
           std::all_of(table.items.begin(), table.items.end(), [](const ExpanderItem& i) { return i.enabled && !i.ticked; });
}

// Ticks are kept between rounds, so an Ok with nothing ticked shows the list again as the operator
// left it. The answer is matched to the items by position, and items beyond a shorter answer keep
// their tick. In an empty list nothing is enabled, so the first Ok ends the loop.
bool ChooseExpanders(Tool& tool) {
    std::vector<ExpanderItem>& items = tool.expanders.items;
    if (tool.run.autoMode && EveryExpanderCurrent(tool.expanders)) return true;
    const bool anyEnabled = std::any_of(items.begin(), items.end(), [](const ExpanderItem& i) { return i.enabled; });
    for (;;) {
        CheckListRequest request{std::string(kCaption), {}};
        for (const ExpanderItem& item : items) request.items.push_back({item.text, item.address, item.enabled, item.ticked});
        const CheckListAnswer answer = tool.op.chooseChecked(request);
        if (!answer.accepted) {
            tool.run.timedOut = true;
            return false;
        }
        // Lines that cannot be chosen keep their state whatever the front end says.
        for (std::size_t i = 0; i < items.size() && i < answer.checked.size(); ++i)
            if (items[i].enabled) items[i].ticked = answer.checked[i];
        if (!anyEnabled || std::any_of(items.begin(), items.end(), [](const ExpanderItem& i) { return i.enabled && i.ticked; }))
            return true;
    }
}

} // namespace isp
