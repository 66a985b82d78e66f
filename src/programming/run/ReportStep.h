#pragma once
#include <string_view>

namespace isp {

class Tool;

/// Starts the console line of a run step. For a part-table image of several parts the line
/// names the part: "Verifying 2/3" while the second of three parts is handled.
void ReportStep(Tool& tool, std::string_view text);

} // namespace isp
