#pragma once

namespace isp {

class Tool;

/// The end of a bus run (nothing after a stop): one line per chosen expander, "the same" and
/// "updated" ones in an information box, the others in an error box shown first. The exit
/// code: 4 when any expander failed, else 6 with the option letter when any line was shown,
/// else 4.
void BusSummary(Tool& tool);

} // namespace isp
