/*
 * Builds the scrambled request that asks a server for permission, and judges the scrambled reply.
 * A request is laid out as plain text, given its check value, cut to length and scrambled last; a
 * reply goes the other way, unscrambled first and compared afterwards. Both directions take the
 * key and the check's start value from the constants passed in, and nothing is kept between calls.
 */
#include "transport/PermissionMessage.h"

#include "platform/Checksums.h"

namespace isp {
namespace {

constexpr std::size_t kFirstEnd = 124;
constexpr std::size_t kSecondEnd = 220;
constexpr std::size_t kLongestMessage = 255; // the server reads a length byte and what follows
constexpr std::size_t kTagAt = 4;
constexpr std::size_t kPermissionAt = 16;
constexpr std::size_t kReplyCheckAt = 28;

// The key repeats over the message. Callers count positions from 1, so with a 7-byte key the first
// message byte uses key[1] and the seventh key[0]. An empty key yields 0, which makes the
// exclusive-or a no-op and avoids a remainder by zero.
std::uint8_t keyByte(std::span<const std::uint8_t> key, std::size_t position) {
    return key.empty() ? 0 : key[position % key.size()];
}

std::uint8_t rotr8(std::uint8_t v) { return static_cast<std::uint8_t>((v >> 1) | (v << 7)); }

void appendLittleEndian(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void padTo(std::string& text, std::size_t length) {
    if (text.size() < length) text.append(length - text.size(), ' ');
}

} // namespace

std::uint32_t PermissionCheckValue(std::string_view text, std::uint32_t start) {
    // Text shorter than four bytes counts as nothing covered; the unsigned subtraction would
    // otherwise wrap to a huge length.
    const std::size_t covered = text.size() < 4 ? 0 : text.size() - 4;
    return AddRotate32({reinterpret_cast<const std::uint8_t*>(text.data()), covered}, start);
}

void ScramblePermissionMessage(std::string& message, std::span<const std::uint8_t> key) {
    // The low eight bits of the length seed the chain, so the message must have its final length
    // before this runs.
    auto previous = static_cast<std::uint8_t>(message.size());
    for (std::size_t i = 1; i <= message.size(); ++i) {
        auto y = rotl8(static_cast<std::uint8_t>(message[i - 1]));
        y = static_cast<std::uint8_t>(y + previous);
        y ^= keyByte(key, i);
        y = static_cast<std::uint8_t>(y + i);
        message[i - 1] = static_cast<char>(y);
        previous = y;
    }
}

void UnscramblePermissionMessage(std::string& message, std::span<const std::uint8_t> key) {
    auto previous = static_cast<std::uint8_t>(message.size());
    for (std::size_t i = 1; i <= message.size(); ++i) {
        // The scrambled byte is saved before it is overwritten, because the next byte was chained
        // to it and not to the plain value.
        const auto c = static_cast<std::uint8_t>(message[i - 1]);
        auto x = static_cast<std::uint8_t>(c - i);
        x ^= keyByte(key, i);
        x = static_cast<std::uint8_t>(x - previous);
        message[i - 1] = static_cast<char>(rotr8(x));
        previous = c;
    }
}

std::string PermissionRequest(std::string_view tag, std::string_view requestText, std::string_view first,
                              std::string_view second, const PermissionConstants& constants) {
    std::string message(tag);
    message += requestText;
    message += first;
    padTo(message, kFirstEnd);
    message += second;
    padTo(message, kSecondEnd);
    if (message.size() > kLongestMessage) message.resize(kLongestMessage);
    // The check covers the message as it stands before the check is added, less four bytes.
    const std::uint32_t check = PermissionCheckValue(message, constants.checkStart);
    appendLittleEndian(message, check);
    if (message.size() > kLongestMessage) message.resize(kLongestMessage);
    ScramblePermissionMessage(message, constants.key);
    return message;
}

bool IsPermissionGranted(std::string reply, std::string_view tag, const PermissionConstants& constants) {
    // Tested before anything else: the length seeds the unscrambling, and the substr calls below
    // would throw on a string shorter than their start.
    if (reply.size() != kPermissionReplyLength) return false;
    UnscramblePermissionMessage(reply, constants.key);
    const std::string_view plain = reply;
    std::string check;
    // Passing 28 bytes covers the first 24, as the check leaves out the last four it is given.
    appendLittleEndian(check, PermissionCheckValue(plain.substr(0, kReplyCheckAt), constants.checkStart));
    // The configured permission text must be exactly 12 bytes (28 - 16); with another length no
    // reply is accepted.
    return plain.substr(kTagAt, kRandomTagLength) == tag &&
           plain.substr(kPermissionAt, constants.permissionText.size()) == constants.permissionText &&
           constants.permissionText.size() == kReplyCheckAt - kPermissionAt && plain.substr(kReplyCheckAt) == check;
}

} // namespace isp
