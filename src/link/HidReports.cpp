#include "link/HidReports.h"

#include <algorithm>

namespace isp {
namespace {

constexpr std::uint8_t kLastPiece = 0x80;
constexpr std::uint32_t kMaxPieces = 3;
// Whole pieces cover the largest message, so the last piece never reads past it.
constexpr std::size_t kMessageRoom = kChunkBytes * ((kMaxChunkedData + 2 + kChunkBytes - 1) / kChunkBytes);

} // namespace

std::vector<ChunkedReport> BuildChunkedReports(std::span<const std::uint8_t> data, bool restartMark) {
    std::vector<ChunkedReport> reports;
    if (data.size() > kMaxChunkedData) return reports;
    std::array<std::uint8_t, kMessageRoom> message{};
    message[0] = restartMark ? 0xFF : static_cast<std::uint8_t>(data.size() >> 8);
    message[1] = restartMark ? 0xFF : static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), message.begin() + 2);
    // Piece k is the last when its 62 bytes reach the end of the data (two went to the length).
    for (std::size_t k = 0;; ++k) {
        ChunkedReport report{};
        const bool last = kChunkBytes * k + kChunkBytes - 2 >= data.size();
        report[0] = 1;
        report[1] = static_cast<std::uint8_t>(k | (last ? kLastPiece : 0));
        std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(kChunkBytes * k), kChunkBytes, report.begin() + 2);
        reports.push_back(report);
        if (last) return reports;
    }
}

std::vector<std::uint8_t> BuildSingleReport(std::span<const std::uint8_t> payload, std::size_t reportLength) {
    if (payload.size() + 1 > reportLength) return {};
    std::vector<std::uint8_t> report(reportLength, 0);
    report[0] = payload.size() <= 32 ? 1 : 2;
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    return report;
}

void HidInput::acceptChunked(std::uint8_t reportId, std::span<const std::uint8_t> data) {
    // A report of the layout holds the piece number and 62 bytes. Some systems hand a report
    // over padded to the device's longest one: what follows is not part of the piece.
    if (reportId != 1 || data.size() < kChunkBytes + 1) return;
    const std::uint32_t piece = data[0] & 0x7Fu;
    if (seq >= kMaxPieces || piece == 0) seq = 0;
    if (piece != seq) return;
    std::copy_n(data.begin() + 1, kChunkBytes, buffer.begin() + kChunkBytes * seq);
    if ((data[0] & kLastPiece) == 0) {
        ++seq;
        return;
    }
    const std::uint32_t received = kChunkBytes * (seq + 1) - 2;
    seq = 0;
    const std::uint32_t length = buffer[0] * 256u + buffer[1];
    std::copy(buffer.begin() + 2, buffer.end(), buffer.begin());
    pos = 0;
    // A length beyond the pieces that came would hand out bytes of an older message.
    count = std::min(length, received);
}

void HidInput::acceptSingle(std::uint8_t reportId, std::span<const std::uint8_t> data) {
    const std::size_t copied = std::min(data.size(), kCapacity);
    std::copy_n(data.begin(), copied, buffer.begin());
    pos = 0;
    const std::size_t offered = reportId == 1 ? 32 : reportId == 2 ? 132 : data.size();
    // Bytes the report did not carry would be left over from an older one.
    count = static_cast<std::uint32_t>(std::min(offered, copied));
}

} // namespace isp
