/*
 * Finds a language code in free text by plain substring search over a fixed list of upper-case
 * names.
 */
#include "firmware/LanguageTable.h"

#include <array>
#include <string>

namespace isp {
namespace {
// The array position is the code, so names must keep their order and stay upper case.
constexpr std::array<std::string_view, 25> kNames = {
    "POLISH",  "ENGLISH",   "UKRAINIAN", "RUSSIAN", "GERMAN",  "SLOVAK",  "ITALIAN",
    "CZECH",   "HUNGARIAN", "DUTCH",     "IRELAND", "NORWEGIAN", "DANISH", "ICELANDIC",
    "GREEK",   "FRENCH",    "SPANISH",   "PORTUGUESE", "FINNISH", "SLOVENIAN", "SWEDISH",
    "TURKISH", "ROMANIAN",  "ESTONIAN",  "BULGARIAN",
};
} // namespace

std::span<const std::string_view> languageNames() { return kNames; }

std::uint8_t languageFromText(std::string_view text, std::uint8_t current) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // There is no early exit: "English/German" sets 1 first, then 4, and returns 4.
    for (std::size_t code = 0; code < kNames.size(); ++code)
        if (upper.find(kNames[code]) != std::string::npos) current = static_cast<std::uint8_t>(code);
    return current;
}

} // namespace isp
