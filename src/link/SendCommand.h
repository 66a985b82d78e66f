#pragma once
#include <cstdint>
#include <span>

#include "link/LinkScrambler.h"

namespace isp {

class Tool;

/// Sends one boot-loader command on the active transport: USB HID reports, the serial frame
/// of the device's family, or a boot-loader packet (scrambled while `run.scrambleOn`) for the
/// families without a frame of their own. `level` 0 addresses the processor the tool talks
/// to, 1 and 2 a second or third one behind it; for a part-table image the part being
/// programmed sets the level. Restarts the keep-alive's idle time.
///
/// Returns false when nothing was sent: no USB device open, or a command too long for its
/// path (a level-1 packet must fit, with its E1 prefix, into one outer packet of 255 bytes;
/// a single USB report holds its device's report length). A command too long says so on the
/// console, once for refusals in a row.
bool SendCommand(Tool& tool, std::span<const std::uint8_t> payload, std::uint8_t level);

/// The tool's scrambler: switch and state of the run, step constant of the settings.
LinkScrambler scramblerOf(const Tool& tool);

/// One step of the tool's scrambler; the state advances in `run` while it is on.
std::uint8_t Scramble(Tool& tool, std::uint8_t b);

} // namespace isp
