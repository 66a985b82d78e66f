/*
 * Builds device replies as raw bytes, one framing per function. Each frame is laid out in order
 * and its check is computed from bytes already in place, so length fields must be final before the
 * check is taken. The functions for acknowledgement, refusal and data return just an inner part,
 * which sLinkReply then frames.
 */
#include "sim/ReplyFrames.h"

#include "platform/Checksums.h"

namespace isp::sim {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void pushHigh(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void pushHexPair(Bytes& out, std::uint8_t v) {
    out.push_back(static_cast<std::uint8_t>(kHex[v >> 4]));
    out.push_back(static_cast<std::uint8_t>(kHex[v & 15]));
}

Bytes markedAddressed(std::uint16_t address, const Bytes& body) {
    Bytes out = {0xFF, 0xFF};
    pushHigh(out, address);
    // Counts the FF after it as well as the body, so 3 body bytes give 4. A body over 254 bytes
    // would wrap this single byte.
    out.push_back(static_cast<std::uint8_t>(body.size() + 1));
    out.push_back(0xFF);
    out.insert(out.end(), body.begin(), body.end());
    // Skips the two leading FF bytes; address, length and marker are covered.
    pushHigh(out, addRotate16(std::span(out).subspan(2), 0x1357));
    return out;
}

} // namespace

Bytes addressed16Reply(std::uint16_t address, const Bytes& body) { return markedAddressed(address, body); }

Bytes addressed0Reply(const Bytes& body) { return markedAddressed(0, body); }

Bytes sum8Reply(std::uint8_t address, const Bytes& body) {
    // The length counts 0x81 and the closing sum along with the body, so the body can have at most
    // 253 bytes.
    Bytes out = {0xFF, 0xFF, address, static_cast<std::uint8_t>(body.size() + 2), 0x81};
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(byteSum(out));
    return out;
}

Bytes sLinkReply(std::uint8_t address, const Bytes& r) {
    // Covers the whole frame, five header bytes and two of CRC included: a one-byte
    // acknowledgement gives 8, sent as 08 00.
    const std::size_t total = 5 + r.size() + 2;
    Bytes out = {'S', static_cast<std::uint8_t>(address | 0x80), static_cast<std::uint8_t>(total),
                 static_cast<std::uint8_t>(total >> 8), 0x04};
    out.insert(out.end(), r.begin(), r.end());
    const std::uint16_t crc = crc16SpiFujitsu(out);
    out.push_back(static_cast<std::uint8_t>(crc));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    return out;
}

Bytes sLinkAck() { return {0x40}; }

Bytes sLinkRefusal(std::uint8_t reason) { return {'A', reason}; }

Bytes sLinkData(std::uint8_t kindLetter, const Bytes& data) {
    Bytes r = {0x90, 0x00, 0x1B, 0x9C, 0x7F, kindLetter};
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

Bytes crc32Reply(const Bytes& body, bool marker, std::uint8_t level) {
    Bytes r;
    if (marker) r.push_back(0xFF);
    // Other levels add no mark. With a marker and level 1 the order is FF, E1, FF, body.
    if (level == 1 || level == 2) {
        r.push_back(static_cast<std::uint8_t>(0xE0 + level));
        if (marker) r.push_back(0xFF);
    }
    r.insert(r.end(), body.begin(), body.end());
    // Counts marks and body but not the two header bytes or the CRC: both markers, E1 and a 2-byte
    // body give 5.
    Bytes out = {0x00, static_cast<std::uint8_t>(r.size())};
    out.insert(out.end(), r.begin(), r.end());
    const std::uint32_t crc = crc32Mpeg2(out);
    pushHigh(out, static_cast<std::uint16_t>(crc >> 16));
    pushHigh(out, static_cast<std::uint16_t>(crc));
    return out;
}

Bytes hexTextReply(const Bytes& data) {
    // Three digits hold 12 bits, so data may have up to 4,095 bytes; 18 bytes read as "012".
    Bytes digits = {static_cast<std::uint8_t>(kHex[(data.size() >> 8) & 15])};
    pushHexPair(digits, static_cast<std::uint8_t>(data.size()));
    for (std::uint8_t b : data) pushHexPair(digits, b);
    Bytes out = {0x00, 'f', 'l'};
    out.insert(out.end(), digits.begin(), digits.end());
    // Taken over the digit characters, length included, not over the data values or the prefix.
    pushHexPair(out, addRotate8(digits, 7));
    out.push_back('X');
    return out;
}

} // namespace isp::sim
