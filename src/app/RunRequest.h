#pragma once

namespace isp {

class Tool;

/// The Program command: prepares the run state, runs the programming driver once per firmware
/// of the carried container for as long as the device stays silent, closes the port, shows the
/// final mark of a run that did not succeed, restores the controls and, for an automatic run,
/// asks the program to end (`tool.terminateRequested`) when its rules say so. Returns when the
/// run is over; `tool.run.exitCode` holds the result. Tells `tool.runListeners` of the start and
/// the end.
void IprogramClick(Tool& tool);

} // namespace isp
