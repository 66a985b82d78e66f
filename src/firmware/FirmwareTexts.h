#pragma once
#include <string>
#include <string_view>

namespace isp::texts {

inline constexpr std::string_view kNoSpace = "No space to load firmwares.";
inline constexpr std::string_view kDoublyDefined = "Doubly defined firmware.";
inline constexpr std::string_view kIncompleteSet = "Incomplete set of firmwares.";
inline constexpr std::string_view kFileReadError = "File read error";
/// What the terminal says when the program carries no firmware it can load.
inline constexpr std::string_view kNoFirmwareLoaded = "No firmware loaded.";

} // namespace isp::texts

namespace isp {

/// Label texts are two lines; list texts keep them on one.
inline void removeFirstLineBreak(std::string& text) {
    if (auto at = text.find("\r\n"); at != std::string::npos) text.erase(at, 2);
}

} // namespace isp
