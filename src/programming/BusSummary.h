#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace isp {

class Tool;

/// One chosen expander of a bus run and what its update came to.
struct ExpanderOutcome {
    std::uint16_t address = 0;
    std::uint16_t type = 0;
    std::uint8_t result = 0; ///< its result class: 5 the same, 6 updated, anything else failed
};

/// The chosen expanders, in list order, each with its entry of `RunState::busResults`; when
/// nothing was chosen because every expander found is current, each listed one as the same.
std::vector<ExpanderOutcome> ChosenExpanderOutcomes(const Tool& tool);

/// How the summary words a result: "the same", "updated" or "error, not updated".
std::string_view ExpanderOutcomeText(std::uint8_t result);

/// Whether the run that ended last was a bus run that reached its summary (a stop skips it).
bool BusRunSummarised(const Tool& tool);

/// The end of a bus run (nothing after a stop): one line per chosen expander, "the same" and
/// "updated" ones in an information box, the others in an error box shown first.
/// The exit code, with the option letter unless it is 4: 4 when any expander failed, else 6
/// when any was updated, else 5 when every one listed is the same, else (nothing listed) 4.
void BusSummary(Tool& tool);

} // namespace isp
