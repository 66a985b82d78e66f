/*
 * Translates between the payloads of the expander file exchange and their fields, without touching
 * files or the bus. A request yields offset, count and name; the reply is a nine-byte header,
 * followed by file bytes when one range test allows them.
 */
#include "programming/bus/ExpanderFileRequest.h"

namespace isp {
namespace {

std::uint32_t bigEndian32(std::span<const std::uint8_t> b) {
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

void appendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

} // namespace

std::optional<ExpanderFileRequest> parseFileRequest(std::span<const std::uint8_t> text) {
    if (text.size() != kFileRequestLength || text[0] != kFileRequestMark) return std::nullopt;
    ExpanderFileRequest request;
    request.offset = bigEndian32(text.subspan(1, 4));
    request.count = bigEndian32(text.subspan(5, 4));
    // Zero bytes are dropped wherever they stand, so twelve zeros give an empty name.
    for (const std::uint8_t c : text.subspan(9, kFileNameLength))
        if (c != 0) request.name.push_back(static_cast<char>(c));
    return request;
}

bool replyCarriesData(std::uint32_t offset, std::uint32_t count, std::uint32_t size, std::size_t loaded) {
    // In 64 bits: a 32-bit sum could wrap and point back into the file.
    const std::uint64_t end = std::uint64_t{offset} + count;
    // Example: offset 1000 with count 224 in a file of 1100 bytes ends at 1224, so no data goes
    // out, not even the 100 bytes that exist.
    return count >= 1 && count <= kMaxFilePiece && offset < size && end <= size && end <= loaded;
}

std::vector<std::uint8_t> fileReply(std::uint32_t offset, std::uint32_t count, std::uint32_t size,
                                    std::span<const std::uint8_t> contents) {
    std::vector<std::uint8_t> reply{kFileRequestMark};
    appendBigEndian32(reply, offset);
    appendBigEndian32(reply, size);
    if (replyCarriesData(offset, count, size, contents.size())) {
        const auto piece = contents.subspan(offset, count);
        reply.insert(reply.end(), piece.begin(), piece.end());
    }
    return reply;
}

} // namespace isp
