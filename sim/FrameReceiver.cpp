/*
 * Cuts a byte stream into frames of one family and checks them. `feed` appends a byte, then asks
 * `frameLength` whether the front of the buffer can start a frame and how long it would be. When
 * enough bytes are in, `decode` verifies the check and extracts the payload. Whatever fails at
 * either step costs only the front byte, and the rest is examined again, so a real start hidden
 * behind a false one is still found.
 */
#include "sim/FrameReceiver.h"

#include <algorithm>
#include <span>

#include "platform/Checksums.h"

namespace isp::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint16_t high16(const Bytes& b, std::size_t i) { return static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]); }

int hexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool startsWith(const Bytes& b, std::initializer_list<std::uint8_t> prefix) {
    std::size_t i = 0;
    for (std::uint8_t p : prefix) {
        // A buffer shorter than the prefix counts as a match, so a start that is still arriving is
        // not thrown away.
        if (i >= b.size()) return true; // so far so good
        if (b[i++] != p) return false;
    }
    return true;
}

constexpr std::uint8_t kSLinkFixed[] = {0x04, 0x80, 0x00, 0x1B, 0x9C};

} // namespace

std::optional<std::size_t> FrameReceiver::frameLength() const {
    // `feed` calls this with at least one byte in the buffer, which the Crc32 case relies on.
    const Bytes& b = buffer_;
    switch (kind_) {
    case FrameKind::Addressed16: // FF FF, address (2), n+1, FF, P, check (2)
        if (!startsWith(b, {0xFF, 0xFF})) return std::nullopt;
        if (b.size() > 5 && (b[4] == 0 || b[5] != 0xFF)) return std::nullopt;
        // The length byte holds n+1 and the other parts take 8 bytes: for n = 3 it is 4 and the
        // frame has 4 + 7 = 11 bytes.
        return b.size() > 4 ? b[4] + 7u : 0u;
    case FrameKind::Addressed0: // FF FF 00 00, n+1, FF, P, check (2)
        if (!startsWith(b, {0xFF, 0xFF, 0x00, 0x00})) return std::nullopt;
        if (b.size() > 5 && (b[4] == 0 || b[5] != 0xFF)) return std::nullopt;
        return b.size() > 4 ? b[4] + 7u : 0u;
    case FrameKind::Sum8: // FF FF, address, n+2, 81, P, sum
        if (!startsWith(b, {0xFF, 0xFF})) return std::nullopt;
        if (b.size() > 4 && (b[3] < 2 || b[4] != 0x81)) return std::nullopt;
        return b.size() > 3 ? b[3] + 4u : 0u;
    case FrameKind::SLink: { // FF "S", address, n+12 (low first), 04 80 00 1B 9C, flag, P, CRC
        if (!startsWith(b, {0xFF, 'S'})) return std::nullopt;
        if (b.size() > 4 && (b[4] != 0 || b[3] < 12)) return std::nullopt;
        // Compares only the bytes that have arrived, so a mismatch gives up the front without
        // waiting for the stated length.
        for (std::size_t i = 0; i < 5 && 5 + i < b.size(); ++i)
            if (b[5 + i] != kSLinkFixed[i]) return std::nullopt;
        return b.size() > 4 ? b[3] + 1u : 0u;
    }
    case FrameKind::Crc32: // 00, n, P, CRC-32
        if (b[0] != 0x00) return std::nullopt;
        return b.size() > 1 ? b[1] + 6u : 0u;
    case FrameKind::Vg: // "VG", n+3 (high first), type, P, check
        if (!startsWith(b, {'V', 'G'})) return std::nullopt;
        if (b.size() > 3 && high16(b, 2) < 3) return std::nullopt;
        return b.size() > 3 ? high16(b, 2) + 4u : 0u;
    case FrameKind::HexText: // 00 "FLW", 3 digits of n, 2n digits, 2 check digits, "X"
        // The prefix includes the first length digit, which must be 0; n therefore stays at 255 or
        // less.
        if (!startsWith(b, {0x00, 'F', 'L', 'W', '0'})) return std::nullopt;
        if (b.size() < 7) return 0u;
        if (hexDigit(b[5]) < 0 || hexDigit(b[6]) < 0) return std::nullopt;
        // Digits "010" mean n = 16, so 10 + 32 = 42 bytes in all.
        return 10u + 2u * static_cast<std::size_t>(hexDigit(b[5]) * 16 + hexDigit(b[6]));
    case FrameKind::Raw: return 1u;
    }
    return std::nullopt;
}

std::optional<ReceivedFrame> FrameReceiver::decode() const {
    const Bytes& b = buffer_;
    const std::size_t len = b.size();
    ReceivedFrame f;
    auto body = [&](std::size_t from, std::size_t to) { f.payload.assign(b.begin() + from, b.begin() + to); };
    std::span<const std::uint8_t> all(b);
    switch (kind_) {
    case FrameKind::Addressed16:
    case FrameKind::Addressed0:
        // The check covers the address up to the end of the payload, but not the leading FF FF.
        if (addRotate16(all.subspan(2, len - 4), 0x1357) != high16(b, len - 2)) return std::nullopt;
        f.address = high16(b, 2);
        body(6, len - 2);
        return f;
    case FrameKind::Sum8:
        if (byteSum(all.first(len - 1)) != b[len - 1]) return std::nullopt;
        f.address = b[2];
        body(5, len - 1);
        return f;
    case FrameKind::SLink:
        // Here the check is sent low byte first, unlike the other 16-bit ones, and leaves out the
        // leading FF.
        if (crc16SpiFujitsu(all.subspan(1, len - 3)) != (b[len - 2] | b[len - 1] << 8)) return std::nullopt;
        f.address = b[2];
        f.typeByte = b[10];
        body(11, len - 2);
        return f;
    case FrameKind::Crc32: {
        const std::uint32_t stated = static_cast<std::uint32_t>(high16(b, len - 4)) << 16 | high16(b, len - 2);
        if (crc32Mpeg2(all.first(len - 4)) != stated) return std::nullopt;
        body(2, len - 4);
        return f;
    }
    case FrameKind::Vg:
        // The complement is computed as an int, so without the cast its upper bits would be set
        // and never match. "VG" and the length lie outside the check.
        if (static_cast<std::uint16_t>(~addRotate16(all.subspan(4, len - 6), 0)) != high16(b, len - 2)) return std::nullopt;
        f.typeByte = b[4];
        body(5, len - 2);
        return f;
    case FrameKind::HexText: {
        if (b[len - 1] != 'X') return std::nullopt;
        // Runs over the digits as characters, the three of the length included, not over the
        // values they spell.
        const std::uint8_t sum = addRotate8(all.subspan(4, len - 7), 7);
        for (std::size_t i = 5; i + 1 < len - 1; i += 2) {
            const int high = hexDigit(b[i]), low = hexDigit(b[i + 1]);
            if (high < 0 || low < 0) return std::nullopt;
            f.payload.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        // The first pair read is the length and the last the check: keep the data between.
        const std::uint8_t check = f.payload.back();
        f.payload.erase(f.payload.begin());
        f.payload.pop_back();
        if (check != sum) return std::nullopt;
        return f;
    }
    case FrameKind::Raw: body(0, 1); return f;
    }
    return std::nullopt;
}

std::optional<ReceivedFrame> FrameReceiver::feed(std::uint8_t b) {
    buffer_.push_back(b);
    for (;;) {
        if (buffer_.empty()) return std::nullopt;
        const auto length = frameLength();
        if (!length) {
            // With one stray FF ahead of an Addressed16 frame, FF FF FF 12 34 05 fails because the
            // sixth byte is not FF. Dropping one byte leaves FF FF 12 34 05, a proper start with
            // address 1234.
            buffer_.erase(buffer_.begin());
            continue;
        }
        if (*length == 0 || buffer_.size() < *length) return std::nullopt;
        auto frame = decode();
        if (frame) {
            buffer_.clear();
            return frame;
        }
        // Counts failed checks only, not bytes skipped while looking for a start.
        ++rejected_;
        buffer_.erase(buffer_.begin());
    }
}

} // namespace isp::sim
