/*
 * Converts between bytes and readable text for test data and failure messages. What hexText
 * writes, hexBytes reads back to the same bytes.
 */
#pragma once
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace isp::test {

using Bytes = std::vector<std::uint8_t>;

/// Bytes written as hexadecimal pairs, blanks ignored: "FF FF 00 01".
inline Bytes hexBytes(std::string_view text) {
    Bytes out;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw std::invalid_argument("not a hexadecimal digit");
    };
    // Holds the first digit of a pair, or -1 between pairs. For "1F" it becomes 1, then 1 * 16 +
    // 15 gives 31. A blank leaves it alone, so "1 F" reads the same.
    int high = -1;
    for (char c : text) {
        if (c == ' ') continue;
        if (high < 0) {
            high = value(c);
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + value(c)));
            high = -1;
        }
    }
    // A digit left without its partner, as in "ABC", is refused; empty text gives no bytes.
    if (high >= 0) throw std::invalid_argument("odd number of digits");
    return out;
}

/// The bytes of a text, as the device sends characters.
inline Bytes textBytes(std::string_view text) { return {text.begin(), text.end()}; }

/// Bytes as hexadecimal pairs, for readable failure messages.
inline std::string hexText(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        // The separator goes before every byte but the first, so none trails.
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace isp::test
