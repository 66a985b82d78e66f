#include "programming/BusSummary.h"

#include <string>

#include "app/Tool.h"
#include "firmware/DeviceCatalogue.h"
#include "link/Hex.h"
#include "programming/ExpanderList.h"

namespace isp {

void BusSummary(Tool& tool) {
    RunState& run = tool.run;
    if (run.stopRequested) return;
    const ExpanderTable& table = tool.expanders;
    // Nothing was chosen because there was nothing to do: every one found is the same.
    const bool allCurrent = EveryExpanderCurrent(table);
    std::string errors;
    std::string information;
    bool anyUpdated = false;
    for (const ExpanderItem& item : table.items) {
        if (!item.enabled || !(item.ticked || allCurrent)) continue;
        const auto entry = DeviceCatalogue::find(table.entries[item.address].type);
        std::string line = "0x" + HexOf(item.address, 4) + ": " + std::string(entry ? entry->name : "") + " - ";
        switch (allCurrent ? ResultClass::AlreadyCurrent : static_cast<ResultClass>(run.busResults[item.address])) {
        case ResultClass::AlreadyCurrent: information += line + "the same\r\n"; break;
        case ResultClass::Written:
            information += line + "updated\r\n";
            anyUpdated = true;
            break;
        default: errors += line + "error, not updated\r\n"; break;
        }
    }
    if (!errors.empty()) tool.op.message(MessageKind::Error, errors);
    if (!information.empty()) tool.op.message(MessageKind::Information, information);
    if (!errors.empty() || information.empty()) {
        run.exitCode = static_cast<std::uint32_t>(ResultClass::UpdateFailed);
        return;
    }
    const ResultClass result = anyUpdated ? ResultClass::Written : ResultClass::AlreadyCurrent;
    run.exitCode = static_cast<std::uint32_t>(result) + 256u * static_cast<std::uint32_t>(run.optionLetter);
}

} // namespace isp
