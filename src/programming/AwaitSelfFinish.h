#pragma once

namespace isp {

class Tool;

enum class SelfFinish { Done, Stopped };

/// The second pass of a self-finishing update: watches the device, with a progress bar
/// against the family's time limit, until it shows it is back — "run" or "?" on the line, a
/// "rdy" reply (which also tells the next entry that the device restarts by itself), or its
/// serial port there again and opening. Stopped on a stop or when the limit ran out.
/// The USB families' ways of coming back arrive with the USB link; until then they are
/// watched by their serial port like every other family.
SelfFinish AwaitSelfFinish(Tool& tool);

} // namespace isp
