#pragma once

namespace isp {

class Tool;

/// Updates every chosen expander of the group-updated families, one type per pass: each
/// member prepared, all erased by one broadcast, every block sent once to the group address
/// while each member in turn says which blocks it still misses, all restarted, then each
/// one's tag checked against the image's. Each member's outcome goes to its address's entry
/// of `marks.busResults`: 6 updated, 4 when its tag is wrong afterwards or it asked for a
/// block the image does not have. Ends at once when `run.timedOut` becomes set.
void UpdateExpanderGroup(Tool& tool);

} // namespace isp
