#include "programming/BusSummary.h"

#include <string>

#include "app/Tool.h"
#include "firmware/DeviceCatalogue.h"
#include "link/Hex.h"

namespace isp {

void BusSummary(Tool& tool) {
    RunState& run = tool.run;
    if (run.stopRequested) return;
    std::string errors;
    std::string information;
    for (const ExpanderItem& item : tool.expanders.items) {
        if (!item.enabled || !item.ticked) continue;
        const auto entry = DeviceCatalogue::find(tool.expanders.entries[item.address].type);
        std::string line = "0x" + HexOf(item.address, 4) + ": " + std::string(entry ? entry->name : "") + " - ";
        switch (static_cast<ResultClass>(run.busResults[item.address])) {
        case ResultClass::AlreadyCurrent: information += line + "the same\r\n"; break;
        case ResultClass::Written: information += line + "updated\r\n"; break;
        default: errors += line + "error, not updated\r\n"; break;
        }
    }
    if (!errors.empty()) tool.op.message(MessageKind::Error, errors);
    if (!information.empty()) tool.op.message(MessageKind::Information, information);
    const bool updated = errors.empty() && !information.empty();
    run.exitCode = updated ? static_cast<std::uint32_t>(ResultClass::Written) + 256u * static_cast<std::uint32_t>(run.optionLetter)
                           : static_cast<std::uint32_t>(ResultClass::UpdateFailed);
}

} // namespace isp
