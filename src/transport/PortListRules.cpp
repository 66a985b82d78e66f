/*
 * Sorts port names for the list and marks accelerator digits in their captions. Both work on plain
 * names and touch no port.
 */
#include "transport/PortListRules.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

namespace isp {
namespace {

/// The number after a leading "COM", or the whole name as a number; none when it is not one.
std::optional<std::int32_t> portNumber(std::string_view name) {
    if (name.starts_with("COM")) name.remove_prefix(3);
    // from_chars takes a minus sign but no plus, so one plus is skipped here.
    if (name.starts_with('+')) name.remove_prefix(1);
    std::int32_t value = 0;
    const auto* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data(), end, value);
    // All that is left must be a number that fits 32 bits; "COM3a" has none and is ordered as
    // text.
    if (name.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

bool outOfOrder(const std::string& left, const std::string& right) {
    const auto a = portNumber(left);
    const auto b = portNumber(right);
    // Equal numbers are not out of order, so "3" and "COM3" keep the order they came in.
    if (a && b) return *b < *a;
    return left > right;
}

} // namespace

void sortPortNames(std::vector<std::string>& names) {
    // Three names give passes of 2, 1 and 0 comparisons, so i + 1 stays inside the list; an empty
    // list ends the loop at once.
    for (std::size_t pass = names.size(); pass-- > 0;)
        for (std::size_t i = 0; i < pass; ++i)
            if (outOfOrder(names[i], names[i + 1])) std::swap(names[i], names[i + 1]);
}

std::vector<std::string> acceleratorCaptions(const std::vector<std::string>& names) {
    std::string pool = "1234567890";
    std::vector<std::string> captions;
    captions.reserve(names.size());
    for (const auto& name : names) {
        std::string caption = name;
        // The pool's order decides, not the place in the name: with a fresh pool COM21 becomes
        // COM2&1, since 1 is tried before 2.
        for (std::size_t d = 0; d < pool.size(); ++d) {
            const auto at = caption.find(pool[d]);
            if (at == std::string::npos) continue;
            caption.insert(at, 1, '&');
            pool.erase(d, 1);
            break;
        }
        captions.push_back(std::move(caption));
    }
    return captions;
}

} // namespace isp
