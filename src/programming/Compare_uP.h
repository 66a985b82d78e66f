#pragma once
#include <cstdint>
#include <string_view>

namespace isp {

class Tool;

/// Whether the device in its boot loader holds the loaded image. The device is asked for a
/// check value block by block (one request for block and part-table images) and never sends
/// its memory back. `caption` is the step line ("Comparing", "Verifying"); `verifyMode` is
/// set after a write; `level` is the forwarding level of the whole-image request; `report`
/// shows "the same" or "new" as the line's status.
///
/// True exactly when the device holds the image. False on a difference, and false when a
/// stop or time-out ended the comparison: `run.timedOut` then tells the caller. A device that
/// never gives a valid reply makes the comparison start over until the operator stops it, or
/// in an automatic run until the device answer limit ends the run as failed; three differing
/// replies for one block end it.
bool Compare_uP(Tool& tool, std::string_view caption, bool verifyMode, std::uint8_t level, bool report);

} // namespace isp
