#pragma once

namespace isp {

class Tool;

/// Shows the version in hardware (`run.device.hardwareRecord`) as the status of the current line,
/// then the line "Firmware version in file" with the image's version; the shorter text is
/// padded with blanks so that both line up.
void ShowVersionTexts(Tool& tool);

} // namespace isp
