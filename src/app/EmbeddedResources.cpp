/*
 * Finds a carried resource by a linear scan that ignores ASCII case; the first matching entry
 * wins, and an unknown name gives nullopt rather than an empty span.
 */
#include "app/EmbeddedResources.h"

#include <algorithm>

namespace isp {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

std::optional<std::span<const std::uint8_t>> EmbeddedResources::find(std::string_view name) const {
    for (const Entry& entry : entries_)
        if (sameName(entry.name, name)) return entry.bytes;
    return std::nullopt;
}

} // namespace isp
