#include "programming/service/SerialNumberReply.h"

#include "platform/Hex.h"

namespace isp {
namespace {

constexpr std::uint32_t kComplement = 0xFFFFFF;

/// `digits` hexadecimal digits from `at`, most significant first; nothing when one is not.
std::optional<std::uint32_t> hexField(std::span<const std::uint8_t> reply, std::size_t at, std::size_t digits) {
    std::uint32_t value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        std::uint8_t c = reply[i];
        if (c >= 'a' && c <= 'f') c = static_cast<std::uint8_t>(c - 'a' + 'A');
        const int v = hexValue(c);
        if (v < 0) return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(v);
    }
    return value;
}

} // namespace

std::optional<SerialNumberReply> ParseSerialNumberReply(std::span<const std::uint8_t> reply) {
    // The length comes first: every index used here and in the fields below, up to 22, relies on
    // it.
    if (reply.size() != kSerialNumberReplyLength || reply[0] != '#' || reply[1] != '+' || reply[22] != '\r')
        return std::nullopt;
    const auto n = hexField(reply, 2, 6);
    const auto m = hexField(reply, 8, 6);
    const auto k = hexField(reply, 14, 8);
    if (!n || !m || !k) return std::nullopt;
    return SerialNumberReply{*n, *m, *k};
}

bool IsValidSerialNumber(const SerialNumberReply& reply) {
    // For n = 1, m must be 0xFFFFFE. Zero is refused even with its matching complement, 0xFFFFFF.
    return reply.n == (reply.m ^ kComplement) && reply.n >= 1 && reply.n <= kHighestSerialNumber;
}

std::string SerialNumberText(const SerialNumberReply& reply) {
    return IsValidSerialNumber(reply) ? std::to_string(reply.n) : "???";
}

} // namespace isp
