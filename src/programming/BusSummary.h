#pragma once

namespace isp {

class Tool;

/// The end of a bus run (nothing after a stop): one line per chosen expander, "the same" and
/// "updated" ones in an information box, the others in an error box shown first. When
/// nothing was chosen because every expander found is current, each of them is "the same".
/// The exit code, with the option letter unless it is 4: 4 when any expander failed, else 6
/// when any was updated, else 5 when every one listed is the same, else (nothing listed) 4.
void BusSummary(Tool& tool);

} // namespace isp
