/*
 * Writes a step's console line, adding the part position for part tables: `partIndex` counts from
 * 0, so index 1 of 3 shows "2/3".
 */
#include "programming/run/ReportStep.h"

#include <string>

#include "programming/run/Tool.h"

namespace isp {

void ReportStep(Tool& tool, std::string_view text) {
    const RunState& run = tool.run;
    std::string line(text);
    if (tool.firmware.image.kind == EntryKind::PartTable && tool.marks.partCount != 1)
        line += " " + std::to_string(run.partIndex + 1) + "/" + std::to_string(tool.marks.partCount);
    tool.console.AMadd(line);
}

} // namespace isp
