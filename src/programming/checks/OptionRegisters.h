#pragma once
#include <cstdint>

namespace isp {

class Tool;

/// Reads the device's 8-byte option word with DD until three equal 12-byte replies came
/// (at most 8 requests). A "REG" reply sets `run.device.optionRegion`, `run.device.optionText` (16
/// upper-case hexadecimal digits, then " = W", " = B", " = G" or " = Y" for a known word)
/// and `run.request.optionLetter` ('?' or the word's letter); a word of eight FF sets neither text
/// nor letter. True when three equal replies came, whatever they held; false otherwise and
/// on a stop.
bool ReadOptionRegion(Tool& tool);

/// The answers of CheckOptionRegisters.
inline constexpr std::uint8_t kOptionsNotChecked = 0; ///< no processor group applies, or the type has none to check
inline constexpr std::uint8_t kOptionsChecked = 1;    ///< they match, or a mismatch was reported and the run goes on
inline constexpr std::uint8_t kOptionsDiffer = 2;     ///< check-only found a difference, or the check ended early
                                                      ///< (no valid reply, stop); nothing was written
inline constexpr std::uint8_t kOptionsReprogram = 3;  ///< written, but the device must be programmed again to leave
                                                      ///< its protected state
inline constexpr std::uint8_t kOptionsRestart = 4;    ///< unprotected; the device restarts and the run must come back
                                                      ///< with restart entry

/// Compares the option registers and protection of the device's processor group (by the
/// stored length of the loaded sized image) with what the image expects. With `mayWrite`
/// the device is unprotected and the expected values written; without it nothing is
/// written. Answers 0 to 4 as above.
std::uint8_t CheckOptionRegisters(Tool& tool, bool mayWrite);

} // namespace isp
