#pragma once
#include <cstdint>

namespace isp {

class Tool;

/// The start of a boot loader that announces itself with "????????" and agrees the link
/// scrambler's state with the tool: waits for the announcement (at `announcementDivisor`,
/// within `announcementLimitMs`, 0 = no limit), sends our state scrambled from the device's
/// fixed start state, takes the device's state from its 8-byte answer, and waits for the
/// prompt '?' (1200 ms, or no limit with `promptWithoutLimit`). With `skipAnnouncement` only
/// the prompt is awaited, at `runDivisor`. With `keepPort` the port stays as it is open.
/// Leaves `run.scrambleOn` set. Outcome in `run.timedOut` (failure or stop).
void ScrambledStart(Tool& tool, std::uint16_t runDivisor, std::uint16_t announcementDivisor,
                    bool skipAnnouncement, bool promptWithoutLimit, std::uint32_t announcementLimitMs,
                    bool keepPort);

} // namespace isp
