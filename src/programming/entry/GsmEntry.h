#pragma once
#include <cstdint>
#include <span>

namespace isp {

class Tool;

/// The entry of the modem-board families: up to six attempts over 19200, 9600 and 4800 bit/s,
/// each the preamble, `phrase` and the attempt's speed setting, then a wait for '?'. The
/// setting is a speed word, or with `speedByteMode` a single factor byte after which the boot
/// loader always answers at 19200 bit/s. Under restart entry nothing is sent: the port opens
/// at 19200 bit/s and the wait has no limit. `run.timedOut` is set when no attempt got '?'.
void GsmEntry(Tool& tool, std::span<const std::uint8_t> phrase, bool speedByteMode);

} // namespace isp
