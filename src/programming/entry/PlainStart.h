#pragma once
#include <cstdint>

namespace isp {

class Tool;

/// `ScrambledStart` for the boot loader that announces itself with a single '?' and takes an
/// unscrambled 16-byte greeting (00 01 .. 0F): same arguments, same outcome in
/// `run.timedOut`; leaves `run.scrambleOn` clear.
void PlainStart(Tool& tool, std::uint16_t runDivisor, std::uint16_t announcementDivisor, bool skipAnnouncement,
                bool promptWithoutLimit, std::uint32_t announcementLimitMs, bool keepPort);

} // namespace isp
