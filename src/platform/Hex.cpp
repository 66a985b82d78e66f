/*
 * Converts between numbers and upper-case hexadecimal text, with HexDigit as the one place where a
 * nibble becomes a character.
 */
#include "platform/Hex.h"

namespace isp {
namespace {
constexpr char kDigits[] = "0123456789ABCDEF";
}

char HexDigit(std::uint32_t n) { return kDigits[n & 0xFu]; }

std::string HexByte(std::uint8_t b) { return {HexDigit(b >> 4), HexDigit(b)}; }

Hex16 ParseHex16(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = hexValue(static_cast<std::uint8_t>(c));
        // Checked before the multiply: above 0x0FFF one more digit would pass 16 bits. "FFFF"
        // succeeds, "10000" fails at its fifth digit, and leading zeros cost nothing.
        if (digit < 0 || value > 0x0FFFu) return {};
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return {true, static_cast<std::uint16_t>(value)};
}

char DecimalDigitOrMark(std::uint32_t n) {
    const std::uint32_t low = n & 0xFu;
    return low < 10 ? static_cast<char>('0' + low) : '?';
}

std::string HexOf(std::uint32_t value, unsigned digits) {
    std::string out(digits, '0');
    for (unsigned i = digits; i-- > 0; value >>= 4) out[i] = HexDigit(value);
    return out;
}

} // namespace isp
