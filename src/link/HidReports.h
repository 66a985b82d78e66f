#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace isp {

/// Reports of the chunked layout: report ID, piece number (bit 7 on the last), 62 bytes.
inline constexpr std::size_t kChunkedReportSize = 64;
inline constexpr std::size_t kChunkBytes = 62;
/// A chunked message is its 2-byte length and the data in a 1024-byte buffer.
inline constexpr std::size_t kMaxChunkedData = 1022;

using ChunkedReport = std::array<std::uint8_t, kChunkedReportSize>;

/// The output reports of one chunked message. The data length goes first, high byte first,
/// or FF FF when `restartMark` is set. Empty when the data does not fit the message buffer.
std::vector<ChunkedReport> BuildChunkedReports(std::span<const std::uint8_t> data, bool restartMark);

/// The one output report of the single layout: ID 1 for up to 32 payload bytes, else ID 2,
/// then the payload zero-filled to `reportLength` (ID included). Empty when the payload does
/// not fit the device's report.
std::vector<std::uint8_t> BuildSingleReport(std::span<const std::uint8_t> payload, std::size_t reportLength);

/// The reassembled input message that the receive path hands out byte by byte.
struct HidInput {
    static constexpr std::size_t kCapacity = 1023;
    std::array<std::uint8_t, 1024> buffer{};
    std::uint32_t pos = 0;   ///< next byte to hand out
    std::uint32_t count = 0; ///< bytes still to hand out
    std::uint32_t seq = 0;   ///< next expected piece of a chunked message

    /// One input report of a chunked-layout device: `data` is what follows the report ID, the
    /// piece number and its 62 bytes, and any padding after them. Pieces out of order, too
    /// short to hold a piece, or of another ID are dropped; a new piece 0 starts over.
    void acceptChunked(std::uint8_t reportId, std::span<const std::uint8_t> data);

    /// One input report of a single-layout device; it replaces the previous message.
    void acceptSingle(std::uint8_t reportId, std::span<const std::uint8_t> data);

    /// Takes the next byte of the message; false when nothing is left.
    bool take(std::uint8_t& b) {
        if (count == 0) return false;
        --count;
        if (pos >= kCapacity) return false;
        b = buffer[pos++];
        return true;
    }
};

} // namespace isp
