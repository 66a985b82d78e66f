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

// Families with procedures of their own, by entry type (after `MappedType`).
bool IsSpeedDescentType(std::uint16_t entryType);     ///< 3, 8
bool IsCheckedRequestType(std::uint16_t entryType);   ///< 7
bool IsThreePhrasesType(std::uint16_t entryType);     ///< 19, 56, 104
bool IsRotatingRequestsType(std::uint16_t entryType); ///< 135, 140
bool IsRepeatedRequestType(std::uint16_t entryType);  ///< 240, 254, 255
bool IsReplyPollingType(std::uint16_t entryType);     ///< 166..168, 179
bool IsCountedPollingType(std::uint16_t entryType);   ///< 208, 210..214, 228, 233..238
bool IsSealedWakeType(std::uint16_t entryType);       ///< 146–148, 152, 153, 169–175, 209, 215, 216, 220, 223, 224, 241–248
bool IsUsbPresencePollType(std::uint16_t entryType); ///< 39, 100: modules reached through a keypad over USB
bool IsUsbWakeType(std::uint16_t entryType);         ///< 41, 105, 141, 142, 165, 262
bool IsNetworkModuleType(std::uint16_t entryType);   ///< 131, 144, 154, 191
/// 138, 159 and 189 over USB: the operator starts their boot loader; the tool sends nothing.
bool IsUsbInLoaderType(std::uint16_t entryType);

} // namespace isp
