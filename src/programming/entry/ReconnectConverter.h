#pragma once

namespace isp {

class Tool;

/// Follows a device that sits behind a USB-serial converter while it restarts into its boot
/// loader: waits (up to 58 s) until the selected port has vanished, then until it is back and
/// opens again at 115200 bit/s. True when done, and at once for every family without such a
/// converter or under restart entry; false on a time-out or a stop (the driver ends the run).
bool ReconnectConverter(Tool& tool);

} // namespace isp
