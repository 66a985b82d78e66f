#pragma once
#include <cstdint>

namespace isp {

class Tool;

/// Families that enter their boot loader only by a restart of the device: for them restart
/// entry is always on and the "&Restart" box is hidden. Type 199 belongs to them unless it is
/// programmed directly (`MappedType` gives 30199).
bool IsRestartOnly(const Tool& tool, std::uint16_t deviceType);
/// The same by entry type (after `MappedType`).
bool IsRestartOnlyEntryType(std::uint16_t entryType);

// Families with procedures of their own, by entry type (after `MappedType`); the device table
// names the types of each.
bool IsSpeedDescentType(std::uint16_t entryType);
bool IsCheckedRequestType(std::uint16_t entryType);
bool IsThreePhrasesType(std::uint16_t entryType);
bool IsRotatingRequestsType(std::uint16_t entryType);
bool IsRepeatedRequestType(std::uint16_t entryType);
bool IsReplyPollingType(std::uint16_t entryType);
bool IsCountedPollingType(std::uint16_t entryType);
bool IsSealedWakeType(std::uint16_t entryType);
bool IsUsbPresencePollType(std::uint16_t entryType); ///< modules reached through another over USB
bool IsUsbWakeType(std::uint16_t entryType);
bool IsNetworkModuleType(std::uint16_t entryType);
/// Over USB the operator starts their boot loader; the tool sends nothing.
bool IsUsbInLoaderType(std::uint16_t entryType);

} // namespace isp
