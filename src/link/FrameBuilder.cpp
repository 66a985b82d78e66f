/*
 * Turns a payload into the bytes a device family expects on the wire. BuildFrame empties the
 * output, refuses a payload above maxPayload, then picks the builder for the layout. Each builder
 * appends header, payload and check in wire order and computes the check from what the output
 * already holds, so its steps cannot be reordered. FrameBytes does not check its room, so the
 * limits in maxPayload are what bound the writes.
 */
#include "link/FrameBuilder.h"

#include "link/Checksums.h"
#include "link/Hex.h"

namespace isp {
namespace {

constexpr std::uint16_t kAddRotateSeed = 0x1357;
constexpr std::uint8_t kSLinkHeader[] = {0x04, 0x80, 0x00, 0x1B, 0x9C};

void pushHigh16(FrameBytes& out, std::uint16_t v) {
    out.push(static_cast<std::uint8_t>(v >> 8));
    out.push(static_cast<std::uint8_t>(v));
}

void pushLow16(FrameBytes& out, std::uint16_t v) {
    out.push(static_cast<std::uint8_t>(v));
    out.push(static_cast<std::uint8_t>(v >> 8));
}

// FF FF, address, n+1, FF marker, P, AddRotate16 over everything after the FF FF.
void addressed(FrameBytes& out, std::uint16_t address, std::span<const std::uint8_t> p) {
    out.push(0xFF);
    out.push(0xFF);
    pushHigh16(out, address);
    out.push(static_cast<std::uint8_t>(p.size() + 1));
    out.push(0xFF);
    out.append(p);
    pushHigh16(out, addRotate16(out.subspan(2, out.size() - 2), kAddRotateSeed));
}

// An address of 256 or more does not fit the single address byte and goes out as 0. The sum covers
// the leading FF FF too, unlike the check of the addressed frames.
void sum8(FrameBytes& out, std::uint16_t address, std::span<const std::uint8_t> p) {
    out.push(0xFF);
    out.push(0xFF);
    out.push(address < 256 ? static_cast<std::uint8_t>(address) : 0);
    out.push(static_cast<std::uint8_t>(p.size() + 2));
    out.push(0x81);
    out.append(p);
    out.push(byteSum(out.span()));
}

void sLink(FrameBytes& out, std::uint16_t address, std::span<const std::uint8_t> p) {
    out.push(0xFF);
    out.push('S');
    out.push(static_cast<std::uint8_t>(address & 0x7F));
    // Length and CRC both leave out the leading FF: 3 payload bytes make a 16-byte frame with
    // length 15, sent as 0F 00.
    pushLow16(out, static_cast<std::uint16_t>(p.size() + 12));
    out.append(kSLinkHeader);
    // The address byte above keeps only seven bits, so this byte tells the ranges apart: 5 gives
    // 05 and 7F, 200 gives 48 and FF.
    out.push(address < 127 ? 0x7F : 0xFF);
    out.append(p);
    pushLow16(out, crc16SpiFujitsu(out.subspan(1, out.size() - 1)));
}

void crc32(FrameBytes& out, std::span<const std::uint8_t> p) {
    out.push(0x00);
    out.push(static_cast<std::uint8_t>(p.size()));
    out.append(p);
    const std::uint32_t crc = crc32Mpeg2(out.span());
    pushHigh16(out, static_cast<std::uint16_t>(crc >> 16));
    pushHigh16(out, static_cast<std::uint16_t>(crc));
}

void pushHexByte(FrameBytes& out, std::uint8_t b) {
    out.push(static_cast<std::uint8_t>(HexDigit(b >> 4)));
    out.push(static_cast<std::uint8_t>(HexDigit(b)));
}

// 00 "FLW", then length and data as hexadecimal text, their AddRotate8 as text, "X".
void hexText(FrameBytes& out, std::span<const std::uint8_t> p) {
    out.push(0x00);
    out.push('F');
    out.push('L');
    out.push('W');
    // The check runs over the characters, not the bytes they stand for, and starts after "FLW":
    // payload 1A is checked as "0011A".
    const std::size_t checked = out.size();
    out.push('0');
    pushHexByte(out, static_cast<std::uint8_t>(p.size()));
    for (std::uint8_t b : p) pushHexByte(out, b);
    pushHexByte(out, addRotate8(out.subspan(checked, out.size() - checked), 7));
    out.push('X');
}

void vg(FrameBytes& out, std::uint16_t deviceType, std::span<const std::uint8_t> p) {
    out.push('V');
    out.push('G');
    // The length counts the type byte, the payload and the two check bytes; the check itself
    // starts at the type byte.
    pushHigh16(out, static_cast<std::uint16_t>(p.size() + 3));
    out.push(deviceType == 94 ? 0x01 : 0x03); // type 94 alone marks its frames 01
    out.append(p);
    pushHigh16(out, vgCheck(out.subspan(4, out.size() - 4)));
}

} // namespace

std::size_t maxPayload(FrameKind kind) {
    switch (kind) {
    case FrameKind::Addressed16:
    case FrameKind::Addressed0: return 255 - 8;
    case FrameKind::Sum8:
    case FrameKind::Crc32: return 255 - 6;
    case FrameKind::SLink: return 255 - 13;
    case FrameKind::HexText:
    case FrameKind::Vg:
    case FrameKind::Raw: return 255;
    }
    // A value outside the enumeration holds nothing, so BuildFrame refuses any non-empty payload
    // for it.
    return 0;
}

bool BuildFrame(FrameKind kind, const FrameTarget& target, std::span<const std::uint8_t> payload, FrameBytes& out) {
    out.clear();
    if (payload.size() > maxPayload(kind)) return false;
    switch (kind) {
    case FrameKind::Addressed16: addressed(out, target.busAddress, payload); break;
    case FrameKind::Addressed0: addressed(out, 0, payload); break;
    case FrameKind::Sum8: sum8(out, target.busAddress, payload); break;
    case FrameKind::SLink: sLink(out, target.busAddress, payload); break;
    case FrameKind::Crc32: crc32(out, payload); break;
    case FrameKind::HexText: hexText(out, payload); break;
    case FrameKind::Vg: vg(out, target.deviceType, payload); break;
    case FrameKind::Raw: out.append(payload); break;
    }
    return true;
}

} // namespace isp
