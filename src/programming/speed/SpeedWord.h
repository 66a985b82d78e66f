#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace isp {

class Tool;

/// `bytes` followed by the boot loader's speed word, low byte first; the word is remembered in
/// `run.speedWord`, which the later speed increase compares against.
std::vector<std::uint8_t> WithSpeedWord(Tool& tool, std::span<const std::uint8_t> bytes, std::uint16_t word);

} // namespace isp
