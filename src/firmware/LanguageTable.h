#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace isp {

/// The language names searched for in firmware descriptions; index = language code 0..24.
std::span<const std::string_view> languageNames();

/// Upper-cases `text` (ASCII letters only) and searches it for every language name in code
/// order; the last name found wins. `current` is returned when none is found.
std::uint8_t languageFromText(std::string_view text, std::uint8_t current = 0xFF);

} // namespace isp
