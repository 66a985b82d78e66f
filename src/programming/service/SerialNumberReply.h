#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace isp {

/// What a device says about its serial number: "#+", ten hexadecimal pairs and CR. N is the
/// number, M its complement (a check), K the key its writes are authorised with.
struct SerialNumberReply {
    std::uint32_t n = 0; ///< 24 bits
    std::uint32_t m = 0; ///< 24 bits
    std::uint32_t k = 0; ///< 32 bits
};

/// The length of a serial-number reply: "#+", 20 hexadecimal digits, CR.
inline constexpr std::size_t kSerialNumberReplyLength = 23;

/// The highest serial number a device may carry.
inline constexpr std::uint32_t kHighestSerialNumber = 0xFFFFF;

/// The reply's three values; nothing when it is not 23 bytes of "#+", hexadecimal pairs
/// (either letter case) and CR.
std::optional<SerialNumberReply> ParseSerialNumberReply(std::span<const std::uint8_t> reply);

/// A number is valid when M is its complement in 24 bits and it lies from 1 to 1,048,575.
bool IsValidSerialNumber(const SerialNumberReply& reply);

/// The number in decimal, or "???" when it is not valid.
std::string SerialNumberText(const SerialNumberReply& reply);

} // namespace isp
