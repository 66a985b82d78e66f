/*
 * Turns a command-line argument into the bytes of an option region. A short name is first expanded
 * to its digits, so both spellings pass through the same strict parser, and the first argument
 * that parses wins.
 */
#include "programming/memory/RegionRequest.h"

#include <string_view>

#include "platform/Hex.h"
#include "programming/checks/OptionWords.h"

namespace isp {
namespace {

constexpr std::string_view kPrefix = "REG=";
constexpr std::size_t kDigits = 16;
constexpr char kRegionEnd = static_cast<char>(0xAA);

/// The argument with a known word's name replaced by its digits.
std::string expandName(const std::string& argument) {
    for (const OptionWord& word : KnownOptionWords())
        if (argument == std::string(kPrefix) + word.letter + "=") return std::string(kPrefix) + std::string(word.digits) + "=";
    return argument;
}

std::optional<std::string> regionOf(std::string_view text) {
    // The length must be exactly 4 + 16 + 1 = 21 characters, which also keeps the indexing below
    // in bounds.
    if (text.size() != kPrefix.size() + kDigits + 1 || !text.starts_with(kPrefix) || text.back() != '=')
        return std::nullopt;
    std::string region = "REG";
    for (std::size_t i = 0; i < kDigits; i += 2) {
        const int high = hexValue(static_cast<std::uint8_t>(text[kPrefix.size() + i]));
        const int low = hexValue(static_cast<std::uint8_t>(text[kPrefix.size() + i + 1]));
        if (high < 0 || low < 0) return std::nullopt;
        // Two digits make one byte: "1F" becomes 1 * 16 + 15 = 31.
        region.push_back(static_cast<char>(high * 16 + low));
    }
    region.push_back(kRegionEnd);
    return region;
}

} // namespace

std::optional<RegionRequest> FindRegionRequest(const std::vector<std::string>& args) {
    // The request keeps the argument as typed, not its expanded form.
    for (const std::string& argument : args)
        if (auto region = regionOf(expandName(argument))) return RegionRequest{argument, *region};
    return std::nullopt;
}

} // namespace isp
