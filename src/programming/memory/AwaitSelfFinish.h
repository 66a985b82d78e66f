#pragma once

namespace isp {

class Tool;

enum class SelfFinish { Done, Stopped };

/// The second pass of a self-finishing update: watches the device, with a progress bar
/// against the family's time limit, until it shows it is back — "run" or "?" on the line, a
/// "rdy" reply (which also tells the next entry that the device restarts by itself), or its
/// serial port there again and opening. Stopped on a stop or when the limit ran out.
/// USB devices are watched leaving the bus and coming back (the network modules also report
/// the parts they updated), and the modules behind a keypad are polled for their status.
SelfFinish AwaitSelfFinish(Tool& tool);

} // namespace isp
