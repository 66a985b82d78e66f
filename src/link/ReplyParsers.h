#pragma once
#include <cstdint>

#include "link/FrameKind.h"
#include "link/LinkState.h"

namespace isp {

/// Feeds one raw byte from the serial line to the reply parser of `kind`. Valid replies leave
/// their decoded bytes in `link.ring` (a one-letter "+" or "-" for the families that answer
/// so); anything else is dropped without a word, and the waiting exchange times out.
/// `wholeCrcReply`: Crc32 replies keep their first byte in what they deliver (file-server mode).
void ParseReplyByte(LinkState& link, FrameKind kind, std::uint8_t b, bool wholeCrcReply);

} // namespace isp
