/*
 * Small text helpers for padded numbers, ASCII upper case and length-limited appending.
 */
#include "link/TextOperations.h"

#include <algorithm>
#include <charconv>

namespace isp {

std::string DecimalText(std::int64_t value, unsigned width) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    // The comparison keeps the unsigned subtraction from wrapping when the number is wider than
    // `width`.
    std::string out(width > length ? width - length : 0, ' ');
    out.append(digits, length);
    return out;
}

std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void AppendShort(std::string& text, std::string_view more) {
    // A text of 250 bytes takes 5 more; one already at 255 takes none.
    text.append(more.substr(0, kMaxShortText - std::min(kMaxShortText, text.size())));
}

} // namespace isp
