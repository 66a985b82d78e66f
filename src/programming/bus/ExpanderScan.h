#pragma once
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace isp {

class Tool;

/// The bus requests of the scan and identification, by their first byte.
namespace bus {
inline constexpr std::uint8_t kMaskQuestion = 0xFD;    ///< mask, value: anyone there? (firmware)
inline constexpr std::uint8_t kMaskQuestionIsp = 0xFE; ///< the same, asked of expanders in ISP mode
inline constexpr std::uint8_t kRangeQuestion = 0xFC;   ///< lowest, highest address: anyone there?
inline constexpr std::uint8_t kSwitchToIsp = 0xA4;     ///< switch into ISP mode (or stay in it)
inline constexpr std::uint8_t kRestart = 0xF4;
inline constexpr std::uint8_t kVersion = 'Y';
inline constexpr std::uint8_t kDetails = 0xDD;
inline constexpr std::uint8_t kRecord = 'W';
inline constexpr std::uint8_t kTag = 'I';
} // namespace bus

/// Listens 80 ms: the countdown set to 280 and pumped until it falls below 200, reply bytes
/// collected. Returns false when a stop ended it.
bool ListenBriefly(Tool& tool, std::vector<std::uint8_t>* reply = nullptr);

/// Finds every address below 1,024 that answers `command` (the mask question of the firmware
/// or of ISP mode) by halving: ten levels of mask and value, each still possible half asked up
/// to three times. `types` ends with 0xFFFF at the addresses that answered, 0 elsewhere.
/// Adds `statusText` to the console. False when a stop ended it.
bool MaskScan(Tool& tool, std::string_view statusText, std::array<std::uint16_t, 1024>& types, std::uint8_t command);

/// The families that answer range questions: finds the group address by probing "Y" from
/// address 126 down, then every answering address of 0..126 by splitting ranges. Marks them
/// 0xFFFF in the slot table. False when a stop ended it.
bool RangeScanAll(Tool& tool);

} // namespace isp
