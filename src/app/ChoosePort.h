#pragma once

namespace isp {

class Tool;

/// The port choice before a serial run. A port chosen already (command line, or kept from the
/// previous run) is used without asking. Otherwise the options are offered as the device type
/// allows, the ports are listed (and test-opened unless "Do &not scan COM ports" is ticked)
/// with `serial.ExtraChoice`, when set, after them, and the operator picks one. True with
/// `run.serialChosen` 1 when a port is chosen; false with `run.stopRequested` set when the
/// choice was cancelled or no port is there.
bool ChoosePort(Tool& tool);

} // namespace isp
