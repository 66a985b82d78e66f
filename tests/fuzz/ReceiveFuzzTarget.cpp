// Arbitrary byte streams through every reply parser and the USB input reassembly: no crash,
// no read outside a buffer, and the receive state keeps its bounds.
//
// Byte 0 sets the reply flags: bit 0 the Crc32 marker, bits 1-2 the pending forwarding level,
// bit 3 file-server delivery, bit 4 a reader that takes one ring byte after every line byte.
// The rest is the line; it is also read as USB input reports (ID, length, data).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/ReplyParsers.h"

namespace {

constexpr isp::FrameKind kKinds[] = {
    isp::FrameKind::Raw,   isp::FrameKind::Addressed16, isp::FrameKind::Sum8,    isp::FrameKind::SLink,
    isp::FrameKind::Crc32, isp::FrameKind::Addressed0,  isp::FrameKind::HexText, isp::FrameKind::Vg,
};

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void feedParser(isp::FrameKind kind, std::uint8_t flags, std::span<const std::uint8_t> line) {
    isp::LinkState link;
    link.markerFlag = (flags & 1) != 0;
    link.pendingLevel = static_cast<std::uint8_t>((flags >> 1) & 3) % 3;
    const bool whole = (flags & 8) != 0;
    const bool reader = (flags & 16) != 0;
    for (std::uint8_t b : line) {
        ParseReplyByte(link, kind, b, whole);
        std::uint8_t out = 0;
        if (reader) link.ring.pop(out);
        require(link.ring.unread() <= 1023);
        require(link.accumulator.size() <= isp::FrameAccumulator::kCapacity);
        require(link.textCount <= 1024);
        require(link.pendingLevel <= 2);
    }
}

void feedHid(std::span<const std::uint8_t> line) {
    isp::HidInput chunked;
    isp::HidInput single;
    while (line.size() >= 2) {
        const std::uint8_t id = line[0];
        const std::size_t length = std::min<std::size_t>(line[1] * 9u, line.size() - 2);
        const auto data = line.subspan(2, length);
        chunked.acceptChunked(id, data);
        single.acceptSingle(id, data);
        std::uint8_t out = 0;
        for (int i = 0; i < 300 && chunked.take(out); ++i) {
        }
        while (single.take(out)) {
        }
        require(chunked.seq <= 3);
        line = line.subspan(2 + length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> line(bytes + 1, size - 1);
    for (isp::FrameKind kind : kKinds) feedParser(kind, bytes[0], line);
    feedHid(line);
    return 0;
}
