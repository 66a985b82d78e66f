#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace isp {

/// The upper-case hexadecimal character of the low four bits of n.
char HexDigit(std::uint32_t n);

/// Two upper-case hexadecimal characters of b, high nibble first.
std::string HexByte(std::uint8_t b);

/// The value of upper-case hexadecimal digits. Lower case or any other character fails, and so
/// does a value that would not fit 16 bits. An empty text gives 0.
struct Hex16 {
    bool ok = false;
    std::uint16_t value = 0;
};
Hex16 ParseHex16(std::string_view text);

/// "0".."9" for the low four bits of n when they are below 10, else "?".
char DecimalDigitOrMark(std::uint32_t n);

/// Exactly `digits` upper-case hexadecimal digits of value, most significant first; higher
/// digits are dropped.
std::string HexOf(std::uint32_t value, unsigned digits);

/// The value of one upper-case hexadecimal digit, or -1.
inline int hexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace isp
