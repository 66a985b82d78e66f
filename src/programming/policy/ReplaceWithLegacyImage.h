#pragma once

namespace isp {

class Tool;

/// For type 40 with an ISP module below "109": makes the built-in legacy image "PELIX7"
/// current in place of the container's firmware, shows the versions in hardware and in file
/// again and notes that the ISP module should be updated (`run.entry.moduleUpdateAdvised`), so
/// that after this update the run comes back with the real image. When the built-in image
/// cannot be read the working image is left empty and the console says so; the caller ends
/// the run.
void ReplaceWithLegacyImage(Tool& tool);

} // namespace isp
