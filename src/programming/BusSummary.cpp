#include "programming/BusSummary.h"

#include <string>

#include "app/Tool.h"
#include "firmware/DeviceCatalogue.h"
#include "link/Hex.h"

namespace isp {

std::vector<ExpanderOutcome> ChosenExpanderOutcomes(const Tool& tool) {
    std::vector<ExpanderOutcome> outcomes;
    for (const ExpanderItem& item : tool.expanders.items)
        if (item.enabled && item.ticked)
            outcomes.push_back({item.address, tool.expanders.entries[item.address].type,
                                tool.run.busResults[item.address]});
    return outcomes;
}

std::string_view ExpanderOutcomeText(std::uint8_t result) {
    switch (static_cast<ResultClass>(result)) {
    case ResultClass::AlreadyCurrent: return "the same";
    case ResultClass::Written: return "updated";
    default: return "error, not updated";
    }
}

bool BusRunSummarised(const Tool& tool) {
    // The run leaves its position counter past the last address only on its way to the summary.
    return tool.run.busIndex == ExpanderTable::kAddresses && !tool.run.stopRequested;
}

void BusSummary(Tool& tool) {
    RunState& run = tool.run;
    if (run.stopRequested) return;
    std::string errors;
    std::string information;
    for (const ExpanderOutcome& outcome : ChosenExpanderOutcomes(tool)) {
        const auto entry = DeviceCatalogue::find(outcome.type);
        const std::string line = "0x" + HexOf(outcome.address, 4) + ": " + std::string(entry ? entry->name : "") +
                                 " - " + std::string(ExpanderOutcomeText(outcome.result)) + "\r\n";
        const auto result = static_cast<ResultClass>(outcome.result);
        (result == ResultClass::AlreadyCurrent || result == ResultClass::Written ? information : errors) += line;
    }
    if (!errors.empty()) tool.op.message(MessageKind::Error, errors);
    if (!information.empty()) tool.op.message(MessageKind::Information, information);
    const bool updated = errors.empty() && !information.empty();
    run.exitCode = updated ? static_cast<std::uint32_t>(ResultClass::Written) + 256u * static_cast<std::uint32_t>(run.optionLetter)
                           : static_cast<std::uint32_t>(ResultClass::UpdateFailed);
}

} // namespace isp
