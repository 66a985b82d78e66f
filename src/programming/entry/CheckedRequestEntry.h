#pragma once
#include <cstdint>
#include <span>

#include "programming/entry/EnterBootLoader.h"

namespace isp {

class Tool;

/// The check byte that ends type 7's answer, over the answer's first 8 bytes (the fixed start
/// and the speed word): from the 8th back to the 2nd, c := (c rotated left by one bit) +
/// `addend` + byte, modulo 256, starting at `seed`.
std::uint8_t CheckedAnswerByte(std::span<const std::uint8_t, 8> head, std::uint8_t seed, std::uint8_t addend);

/// Entry of type 7: a fixed request at 4800 bit/s, the firmware's fixed reply, the checked
/// answer; then the prompt at 4800 (9600 under restart entry, where nothing is sent). No reply
/// within 1200 ms ends the run.
EntryOutcome CheckedRequestEntry(Tool& tool);

} // namespace isp
