#pragma once

namespace isp {

class Tool;

/// Restores the default settings of a device whose running firmware takes hexadecimal text
/// commands: up to 42 attempts at 19200, 9600 and 4800 bit/s in turn (progress on the current
/// console line); an attempt opens the settings and, once the firmware answered that, sends up
/// to three restore requests. True when the firmware confirmed the restore. The port is closed afterwards,
/// whatever happened; a stop ends it at once with false.
bool RestoreDefaultsHex(Tool& tool);

} // namespace isp
