#pragma once
#include <cstdint>
#include <vector>

namespace isp::sim {

using Bytes = std::vector<std::uint8_t>;

// The replies devices of each family send, byte for byte. `body` is what follows the marker;
// the tool keeps all of it except where noted.

/// FF FF, address (2), n+1, FF, body, AddRotate16 (high first). The tool drops body[0].
Bytes addressed16Reply(std::uint16_t address, const Bytes& body);

/// FF FF, address, n+2, 81, body, byte sum. The tool drops body[0].
Bytes sum8Reply(std::uint8_t address, const Bytes& body);

/// "S", address with bit 7 set, total length (low first), 04, r, CRC-16 (low first).
Bytes sLinkReply(std::uint8_t address, const Bytes& r);
/// The r of an acknowledgement (40), of a refusal ("A" and a reason) and of data: 90 00 1B
/// 9C 7F, a kind letter ("Y" marks a version reply, "W" a reply the tool ends with FF), data.
Bytes sLinkAck();
Bytes sLinkRefusal(std::uint8_t reason);
Bytes sLinkData(std::uint8_t kindLetter, const Bytes& data);

/// 00, n, [FF], [E1 or E2, [FF]], body, CRC-32 (high first). `marker` puts FF before the
/// body and after a forwarding mark; `level` 1 or 2 adds the mark of the processor that
/// answered through the first one.
Bytes crc32Reply(const Bytes& body, bool marker, std::uint8_t level);

/// FF FF 00 00, n+1, FF, body, AddRotate16 (high first). One byte of body reads as "+".
Bytes addressed0Reply(const Bytes& body);

/// 00 "fl", the length as three upper-case hexadecimal digits, the data as pairs, the
/// AddRotate8 from 7 of those digits as a pair, "X".
Bytes hexTextReply(const Bytes& data);

} // namespace isp::sim
