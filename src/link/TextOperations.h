#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace isp {

/// `value` in decimal, right-aligned with spaces in at least `width` characters; a wider
/// number is never cut.
std::string DecimalText(std::int64_t value, unsigned width = 0);

/// `text` with the letters a to z made upper case; every other byte stays as it is.
std::string UpperCase(std::string_view text);

/// Texts of the system are short strings: at most this many bytes.
inline constexpr std::size_t kMaxShortText = 255;

/// Appends as much of `more` as keeps `text` a short string.
void AppendShort(std::string& text, std::string_view more);

} // namespace isp
