#pragma once

namespace isp {

class Tool;

/// One programming run of the device on the chosen link with the current firmware: the link
/// and firmware choices, the port, the boot-loader entry, then the phases in order (checks,
/// version policy, memory cycle, completion), acting on what each reports. Passes start over
/// at three points: the fresh pass (a companion firmware was loaded), the re-entry (second
/// pass of a self-finishing update, forced restart entry, option registers that need another
/// write) and the entry (restart entry after unprotecting). The result is the exit code in
/// `tool.run.exitCode` and the status console; `tool.terminateRequested` is set where an
/// unattended run must not go on. Called only by the run request (`IprogramClick`).
void Programowanie(Tool& tool);

} // namespace isp
