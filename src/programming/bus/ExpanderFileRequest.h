#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace isp {

/// A control panel's request for a piece of a named file, as its frame carries it:
/// FD, offset (4, big-endian), count (4, big-endian), name (12, zero bytes ignored).
struct ExpanderFileRequest {
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
    std::string name;
};

inline constexpr std::uint8_t kFileRequestMark = 0xFD;
inline constexpr std::size_t kFileRequestLength = 21;
inline constexpr std::size_t kFileNameLength = 12;
/// The largest piece one reply carries: it keeps the reply frame within 255 bytes.
inline constexpr std::uint32_t kMaxFilePiece = 224;

/// The request in `text` (the payload of one frame); nothing when it is not 21 bytes long or
/// does not start with FD.
std::optional<ExpanderFileRequest> parseFileRequest(std::span<const std::uint8_t> text);

/// The reply to a request at `offset`: FD, the offset and `size` (big-endian), then the
/// `count` bytes from `offset` of `contents` when 1 <= count <= 224 and they lie within both
/// the file and `contents` (a file that was not loaded is answered with its size alone).
std::vector<std::uint8_t> fileReply(std::uint32_t offset, std::uint32_t count, std::uint32_t size,
                                    std::span<const std::uint8_t> contents);

/// Whether the reply to this request carries data (the test `fileReply` applies).
bool replyCarriesData(std::uint32_t offset, std::uint32_t count, std::uint32_t size, std::size_t loaded);

} // namespace isp
