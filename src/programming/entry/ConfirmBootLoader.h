#pragma once

namespace isp {

class Tool;

/// Waits for the boot loader's confirmation text after the entry: sends the start request
/// (for the families that need it), then expects the text that belongs to the stored size of
/// the loaded image within about 1.2 s, and shows "ok". True when it came, and also for the
/// families that have no confirmation (USB devices, testers, the bus families under restart
/// entry). False on a time-out or a stop: the driver ends the run with result 3, terminating
/// the program first under fullAuto.
bool ConfirmBootLoader(Tool& tool);

} // namespace isp
