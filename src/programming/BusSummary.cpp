/*
 * Turns the per-address results of a bus run into message boxes and an exit code. The expander
 * table says which items count, the device catalogue supplies their names, and run.busResults
 * supplies what happened to each. The same outcome list feeds both the texts and the exit code, so
 * the two cannot disagree.
 */
#include "programming/BusSummary.h"

#include <string>

#include "app/Tool.h"
#include "firmware/DeviceCatalogue.h"
#include "link/Hex.h"
#include "programming/ExpanderList.h"

namespace isp {

std::vector<ExpanderOutcome> ChosenExpanderOutcomes(const Tool& tool) {
    const ExpanderTable& table = tool.expanders;
    // Nothing was chosen because there was nothing to do: every one found is the same.
    const bool allCurrent = EveryExpanderCurrent(table);
    std::vector<ExpanderOutcome> outcomes;
    // An enabled item counts when ticked, or without a tick when everything is current; in that
    // case busResults is not consulted, and the class is set to AlreadyCurrent.
    for (const ExpanderItem& item : table.items)
        if (item.enabled && (item.ticked || allCurrent))
            outcomes.push_back({item.address, table.entries[item.address].type,
                                allCurrent ? static_cast<std::uint8_t>(ResultClass::AlreadyCurrent)
                                           : tool.run.busResults[item.address]});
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
    bool anyUpdated = false;
    for (const ExpanderOutcome& outcome : ChosenExpanderOutcomes(tool)) {
        // A type the catalogue does not know still gets its line, with an empty name between
        // address and result.
        const auto entry = DeviceCatalogue::find(outcome.type);
        const std::string line = "0x" + HexOf(outcome.address, 4) + ": " + std::string(entry ? entry->name : "") +
                                 " - " + std::string(ExpanderOutcomeText(outcome.result)) + "\r\n";
        const auto result = static_cast<ResultClass>(outcome.result);
        (result == ResultClass::AlreadyCurrent || result == ResultClass::Written ? information : errors) += line;
        anyUpdated = anyUpdated || result == ResultClass::Written;
    }
    if (!errors.empty()) tool.op.message(MessageKind::Error, errors);
    if (!information.empty()) tool.op.message(MessageKind::Information, information);
    if (!errors.empty() || information.empty()) {
        run.exitCode = static_cast<std::uint32_t>(ResultClass::UpdateFailed);
        return;
    }
    const ResultClass result = anyUpdated ? ResultClass::Written : ResultClass::AlreadyCurrent;
    // The low byte holds the result class and the bits above it the option letter: class 6 with a
    // letter value of 65 gives 6 + 256 * 65 = 16646.
    run.exitCode = static_cast<std::uint32_t>(result) + 256u * static_cast<std::uint32_t>(run.optionLetter);
}

} // namespace isp
