#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace isp {

/// What a byte-string setting must hold besides being well written.
struct ByteStringRule {
    constexpr ByteStringRule(std::size_t length = 0, std::string_view suffix = {}, bool interleaved = false) // NOLINT
        : length(length), suffix(suffix), interleaved(interleaved) {}

    std::size_t length;      ///< exact number of bytes; 0 = any from 1 to 255
    std::string_view suffix; ///< bytes it must end with, e.g. "\r\n"; empty = none
    bool interleaved;        ///< FF after every character (the FF-interleaved phrases)
};

/// Reads a byte string written as hexadecimal pairs separated by blanks ("41 42 FF"), either
/// letter case. Returns an empty text and fills `out` when the text is well written and meets
/// `rule`; otherwise returns what the value must be and what is wrong with it, and leaves
/// `out` alone.
std::string parseByteString(std::string_view text, const ByteStringRule& rule, std::vector<std::uint8_t>& out);

} // namespace isp
