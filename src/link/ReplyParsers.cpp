#include "link/ReplyParsers.h"

#include <algorithm>

#include "platform/Checksums.h"
#include "platform/Hex.h"

namespace isp {
namespace {

constexpr std::uint8_t kAck = '+';
constexpr std::uint8_t kRefusal = '-';
constexpr std::uint16_t kAddRotateSeed = 0x1357;

void deliver(LinkState& link, const FrameAccumulator& a, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) link.ring.push(a[i]);
}

void collect(LinkState& link, std::uint8_t b) {
    if (link.receivedCount < 255) ++link.receivedCount;
    link.accumulator.append(b);
}

std::uint16_t high16(const FrameAccumulator& a, std::size_t i) { return static_cast<std::uint16_t>(a[i] << 8 | a[i + 1]); }

// Replies of the addressed families start FF FF; a third FF is line noise before the start.
void trimToDoubleFF(FrameAccumulator& a) {
    while ((a.size() >= 2 && !(a[0] == 0xFF && a[1] == 0xFF)) ||
           (a.size() >= 3 && a[0] == 0xFF && a[1] == 0xFF && a[2] == 0xFF))
        a.dropFront();
}

// FF FF, address (2), n+1, FF, P, check (2); delivers P without its first byte.
void addressed16(LinkState& link, std::uint8_t b) {
    auto& a = link.accumulator;
    collect(link, b);
    trimToDoubleFF(a);
    const std::size_t len = a.size();
    if (len < 7 || len < static_cast<std::uint8_t>(a[4] + 7)) return;
    if (a[4] >= 3 && a[5] == 0xFF && addRotate16(a.bytes(2, len - 2), kAddRotateSeed) == high16(a, len - 2)) {
        // Bounded by the frame whatever its length byte says (near 255 it wraps).
        deliver(link, a, 7, std::min<std::size_t>(a[4] + 5u, len - 2));
    }
    a.clear();
}

// FF FF, address, n+2, 81, P, sum; delivers P without its first byte.
void sum8(LinkState& link, std::uint8_t b) {
    auto& a = link.accumulator;
    collect(link, b);
    trimToDoubleFF(a);
    const std::size_t len = a.size();
    if (len < 6 || len < static_cast<std::uint8_t>(a[3] + 4)) return;
    if (len >= 8 && byteSum(a.bytes(0, len - 1)) == a[len - 1]) deliver(link, a, 6, len - 1);
    a.clear();
}

void sLinkReply(LinkState& link, const FrameAccumulator& a, std::size_t from, std::size_t to) {
    static constexpr std::uint8_t kDataHeader[] = {0x90, 0x00, 0x1B, 0x9C, 0x7F};
    const std::size_t n = to - from;
    if (n == 1 && a[from] == 0x40) {
        link.ring.push(kAck);
    } else if (n == 2 && a[from] == 'A') {
        link.ring.push(kRefusal);
    } else if (n >= 6 && std::equal(std::begin(kDataHeader), std::end(kDataHeader), a.bytes(from, from + 5).begin())) {
        const std::uint8_t kind = a[from + 5];
        if (kind == 'Y') link.ring.push('V');
        deliver(link, a, from + 6, to);
        if (kind == 'W') link.ring.push(0xFF);
    }
}

// "S", address with bit 7 set, length (2, low first), ..., CRC-16 (low first).
void sLink(LinkState& link, std::uint8_t b) {
    auto& a = link.accumulator;
    collect(link, b);
    while (a.size() >= 7 && (a[0] != 'S' || (a[1] & 0x80) == 0)) a.dropFront();
    const std::size_t len = a.size();
    const std::size_t expected = len >= 7 ? std::min<std::size_t>(a[3] * 256u + a[2], 255) : 0;
    if (len < 7 || len < expected) return;
    if (len >= 8 && crc16SpiFujitsu(a.bytes(0, len - 2)) == (a[len - 2] | a[len - 1] << 8)) sLinkReply(link, a, 5, len - 2);
    a.clear();
}

// Drops byte `i` of the reply when it equals `expected`; false when it is missing or differs.
bool expect(const FrameAccumulator& a, std::size_t& i, std::size_t end, std::uint8_t expected) {
    if (i >= end || a[i] != expected) return false;
    ++i;
    return true;
}

void crc32Reply(LinkState& link, const FrameAccumulator& a, std::size_t i, std::size_t end, bool wholeReply) {
    if (link.markerFlag && !expect(a, i, end, 0xFF)) return;
    if (link.pendingLevel != 0) {
        if (!expect(a, i, end, static_cast<std::uint8_t>(0xE0 + link.pendingLevel))) return;
        if (link.markerFlag && !expect(a, i, end, 0xFF)) return;
        link.pendingLevel = 0;
    }
    if (end - i == 1) {
        link.ring.push(kAck);
    } else if (end - i > 1) {
        link.lastReplyCode = a[i];
        deliver(link, a, wholeReply ? i : i + 1, end);
    }
}

// 00, n, R, CRC-32 (high first).
void crc32(LinkState& link, std::uint8_t b, bool wholeReply) {
    auto& a = link.accumulator;
    collect(link, b);
    // A length above 249 could never complete in 255 bytes and would hold the accumulator
    // full for good; such a start is noise.
    while (a.size() >= 1 && (a[0] != 0x00 || (a.size() >= 2 && a[1] + 6u > FrameAccumulator::kCapacity)))
        a.dropFront();
    const std::size_t len = a.size();
    if (len < 7 || len < a[1] + 6u) return;
    const std::uint32_t stated = static_cast<std::uint32_t>(high16(a, len - 4)) << 16 | high16(a, len - 2);
    if (crc32Mpeg2(a.bytes(0, len - 4)) == stated) crc32Reply(link, a, 2, len - 4, wholeReply);
    a.clear();
}

// 00 00, n+1, FF, P, check (2); one byte of P means "+".
void addressed0(LinkState& link, std::uint8_t b) {
    auto& a = link.accumulator;
    collect(link, b);
    // As for Crc32: a length that cannot complete within 255 bytes is noise.
    while (a.size() >= 1 && (a[0] == 0xFF || (a.size() >= 3 && a[2] + 5u > FrameAccumulator::kCapacity)))
        a.dropFront();
    const std::size_t len = a.size();
    if (len < 7 || len < a[2] + 5u) return;
    if (a[3] == 0xFF && addRotate16(a.bytes(0, len - 2), kAddRotateSeed) == high16(a, len - 2)) {
        const std::size_t n = len - 6;
        if (n == 1) {
            link.ring.push(kAck);
        } else if (n > 1) {
            link.lastReplyCode = a[4];
            deliver(link, a, 5, len - 2);
        }
    }
    a.clear();
}

// 00 "fl", three digits of N, N bytes as digit pairs, AddRotate8 as two digits, "X".
void hexText(LinkState& link, std::uint8_t b) {
    auto& t = link.text;
    if (b == 0x00) link.textCount = 0;
    if (link.textCount >= 1024) return;
    t[++link.textCount] = b;
    const std::size_t count = link.textCount;
    if (count < 9 || b != 'X' || t[1] != 0x00 || t[2] != 'f' || t[3] != 'l') return;
    const auto n = ParseHex16({reinterpret_cast<const char*>(&t[4]), 3});
    if (!n.ok || count != 2u * n.value + 9) return;
    const std::size_t checkAt = 2u * n.value + 7;
    const std::uint8_t sum = addRotate8({&t[4], checkAt - 4}, 7);
    if (t[checkAt] != static_cast<std::uint8_t>(HexDigit(sum >> 4)) || t[checkAt + 1] != static_cast<std::uint8_t>(HexDigit(sum)))
        return;
    for (std::size_t i = 7; i < checkAt; i += 2)
        if (hexValue(t[i]) < 0 || hexValue(t[i + 1]) < 0) return;
    for (std::size_t i = 7; i < checkAt; i += 2)
        link.ring.push(static_cast<std::uint8_t>(hexValue(t[i]) << 4 | hexValue(t[i + 1])));
}

} // namespace

void ParseReplyByte(LinkState& link, FrameKind kind, std::uint8_t b, bool wholeCrcReply) {
    switch (kind) {
    case FrameKind::Addressed16: addressed16(link, b); break;
    case FrameKind::Sum8: sum8(link, b); break;
    case FrameKind::SLink: sLink(link, b); break;
    case FrameKind::Crc32: crc32(link, b, wholeCrcReply); break;
    case FrameKind::Addressed0: addressed0(link, b); break;
    case FrameKind::HexText: hexText(link, b); break;
    case FrameKind::Raw:
    case FrameKind::Vg: link.ring.push(b); break;
    }
}

} // namespace isp
