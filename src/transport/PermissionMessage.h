#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/PermissionConstants.h"
#include "platform/RandomTag.h"

namespace isp {

/// The length of the permission server's reply.
constexpr std::size_t kPermissionReplyLength = 32;

/// Scrambles a message for the permission server in place with the protocol's 7-byte key; each
/// byte's result feeds the next, starting from the message's length.
void ScramblePermissionMessage(std::string& message, std::span<const std::uint8_t> key);

/// Undoes `ScramblePermissionMessage` in place.
void UnscramblePermissionMessage(std::string& message, std::span<const std::uint8_t> key);

/// The request as it goes on the wire, scrambled: the random tag, the 16-byte request text,
/// the first description padded with blanks to position 124, the second to position 220,
/// and the check of the first 216 bytes, lowest byte first. A description longer than its
/// place moves what follows; the whole is cut at 255 bytes.
std::string PermissionRequest(std::string_view tag, std::string_view requestText, std::string_view first,
                              std::string_view second, const PermissionConstants& constants);

/// Whether `reply`, as received, grants what was asked with `tag`: exactly 32 bytes that,
/// unscrambled, echo the tag at bytes 5 to 16, carry the permission text at 17 to 28 and the
/// check of bytes 1 to 24 at 29 to 32.
bool IsPermissionGranted(std::string reply, std::string_view tag, const PermissionConstants& constants);

/// The check value of a message: `AddRotate32` from the protocol's start value over all but
/// the last four bytes of `text`.
std::uint32_t PermissionCheckValue(std::string_view text, std::uint32_t start);

} // namespace isp
